#pragma once
// Whether the web views' GL would be rendered in software on this machine.
#include <string>

#include "shell/services/dirs.hpp"

namespace tavrel::shell {

// True when no GPU render node exists under `dri_dir` or software GL is forced
// (LIBGL_ALWAYS_SOFTWARE): compositing then costs memory and CPU and gains nothing.
bool software_gl(const EnvLookup& env = process_env, const std::string& dri_dir = "/dev/dri");

}  // namespace tavrel::shell
