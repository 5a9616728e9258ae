/*
 * Software GL is assumed when LIBGL_ALWAYS_SOFTWARE is set, non-empty and not "0", or when no
 * renderD* entry is found in the DRI folder.
 */
#include "shell/downloads/gpu_probe.hpp"

#include <filesystem>
#include <system_error>

namespace tavrel::shell {

bool software_gl(const EnvLookup& env, const std::string& dri_dir) {
  if (auto forced = env("LIBGL_ALWAYS_SOFTWARE"); forced && !forced->empty() && *forced != "0") return true;
  std::error_code ec;
  // A missing or unreadable folder sets ec, ends the loop and counts as software.
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return false;
  }
  return true;
}

}  // namespace tavrel::shell
