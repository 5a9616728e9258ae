/*
 * Produces a 32-character lowercase hex key from 16 random bytes. getrandom is called until all
 * bytes are filled, retrying when a call is interrupted. If it falls short, std::random_device
 * refills every byte.
 */
#include "shell/core/bridge_protocol.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <random>

namespace tavrel::shell {

std::string make_bridge_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // A zero result, or any error other than EINTR, gives up on getrandom and leaves the rest to
    // the fallback.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done < bytes.size()) {
    // No getrandom: the library's device source, still unpredictable to a page.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High nibble first: byte 0xA7 becomes "a7".
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

}  // namespace tavrel::shell
