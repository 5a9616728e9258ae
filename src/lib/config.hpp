#pragma once
// The compiled-in identity and window configuration.
#include "shell/core/context.hpp"

namespace tavrel::lib {

shell::PackageInfo package_info();
std::vector<shell::WindowConfig> configured_windows();
shell::Icon default_window_icon();

}  // namespace tavrel::lib
