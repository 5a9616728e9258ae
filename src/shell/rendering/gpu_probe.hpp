#pragma once
// Whether the web views' GL would be rendered in software on this machine.
#include <string>
#include <utility>
#include <vector>

#include "shell/services/dirs.hpp"

namespace tavrel::shell {

// True when no GPU render node exists under `dri_dir` or software GL is forced
// (LIBGL_ALWAYS_SOFTWARE): compositing then costs memory and CPU and gains nothing.
bool software_gl(const EnvLookup& env = process_env, const std::string& dri_dir = "/dev/dri");

// Environment the host sets for itself before GTK starts, where GL is rendered
// in software: the web views are not composited there, so GDK's GL set-up and
// WebKit's DMA-BUF renderer would only load and start the software rasteriser
// in the UI process. A variable the user has set, even empty, is left alone.
std::vector<std::pair<std::string, std::string>> software_gl_environment(const EnvLookup& env = process_env,
                                                                         const std::string& dri_dir = "/dev/dri");

}  // namespace tavrel::shell
