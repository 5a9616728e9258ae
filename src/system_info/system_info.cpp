/*
 * Finds the local IPv4 address the kernel would use as the source toward a given address. It
 * connects a UDP socket there without sending anything, then reads back the socket's own address.
 * Every failed step returns nullopt.
 */
#include "system_info/system_info.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>

#include "shell/core/unique_fd.hpp"

namespace tavrel::system_info {
namespace {

std::optional<sockaddr_in> parse_ipv4_with_port(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string host(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty() || port > 65535)
    return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return std::nullopt;
  return addr;
}

}  // namespace

std::optional<std::string> get_local_ip_toward(std::string_view probe_address) {
  const auto peer = parse_ipv4_with_port(probe_address);
  if (!peer) return std::nullopt;

  const shell::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) return std::nullopt;

  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = 0;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Binding to any address and port 0 leaves both choices to the kernel. The connect below then
  // fixes the source address.
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

  // A datagram connect only fixes the peer: the kernel picks route and source
  // address, and nothing goes on the wire.
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*peer), sizeof *peer) != 0) return std::nullopt;

  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  // Checked before the storage is read as a sockaddr_in.
  if (local.ss_family != AF_INET) return std::nullopt;

  const auto& v4 = reinterpret_cast<const sockaddr_in&>(local);
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> get_local_ip() { return get_local_ip_toward(route_probe_address); }

}  // namespace tavrel::system_info
