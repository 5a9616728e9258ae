#pragma once
// The application context: everything compiled in, handed whole to the shell.
#include <memory>
#include <vector>

#include "shell/assets/asset_table.hpp"
#include "shell/core/context.hpp"
#include "shell/core/window_host.hpp"

namespace tavrel::shell {

struct ApplicationContext {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::shared_ptr<const GrantAuthority> grants;
  Icon default_window_icon;
  AssetTable assets;
};

}  // namespace tavrel::shell
