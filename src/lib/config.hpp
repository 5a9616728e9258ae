#pragma once
// The compiled-in identity and window configuration.
#include <vector>

#include "shell/core/context.hpp"
#include "shell/core/window_host.hpp"

namespace tavrel::lib {

shell::PackageInfo package_info();
std::vector<shell::WindowConfig> configured_windows();
shell::Icon default_window_icon();

}  // namespace tavrel::lib
