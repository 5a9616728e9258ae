#pragma once
// The computer's outgoing IPv4 address, as the routing table chooses it.
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::system_info {

// Only the route toward it matters: nothing is ever sent there. A
// documentation-range address (RFC 5737) implies no real outside host and
// takes the default route like any other address off the local network.
inline constexpr std::string_view route_probe_address = "192.0.2.1:80";

// Dotted-decimal IPv4 address of the interface that leads toward
// `route_probe_address`; nullopt when there is no route or on any failure.
std::optional<std::string> get_local_ip();

// The same probe toward another "a.b.c.d:port"; nullopt as well when the
// text is not such an address.
std::optional<std::string> get_local_ip_toward(std::string_view probe_address);

}  // namespace tavrel::system_info
