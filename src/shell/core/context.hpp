#pragma once
// What the compiled-in application context tells the shell's lower layers:
// the package identity, the window icon and the grants authority.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"
#include "shell/core/service.hpp"

namespace tavrel::shell {

struct PackageInfo {
  std::string product_name;
  std::string package_name;
  std::string version;
  std::string description;
  std::string identifier;
  std::string author;
  std::string bundle_type;
};

struct Icon {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decides whether a page may call a service command, and with which scopes.
class GrantAuthority {
 public:
  virtual ~GrantAuthority() = default;
  virtual Result<CallScopes> check(std::string_view service, std::string_view command, const Caller& caller) const = 0;
};

}  // namespace tavrel::shell
