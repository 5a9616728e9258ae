#pragma once
// The application context: everything compiled in, handed whole to the shell.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/asset_table.hpp"
#include "shell/core/service.hpp"
#include "shell/core/window_host.hpp"
#include "shell/grants/grants.hpp"
#include "shell/result.hpp"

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

struct ApplicationContext {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::shared_ptr<const GrantAuthority> grants;
  Icon default_window_icon;
  AssetTable assets;
};

}  // namespace tavrel::shell
