/*
 * Decides whether GL would be rendered in software, using a forcing environment variable or the
 * absence of a GPU render node. From that answer it builds the environment overrides to apply
 * before GTK starts.
 */
#include "shell/rendering/gpu_probe.hpp"

#include <filesystem>
#include <system_error>

namespace tavrel::shell {

bool software_gl(const EnvLookup& env, const std::string& dri_dir) {
  // Any non-empty value other than "0" forces software rendering, while "0" or an empty value does
  // not.
  if (auto forced = env("LIBGL_ALWAYS_SOFTWARE"); forced && !forced->empty() && *forced != "0") return true;
  std::error_code ec;
  // A missing or unreadable folder stops the loop through the error code, and the function then
  // answers true.
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return false;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> software_gl_environment(const EnvLookup& env,
                                                                         const std::string& dri_dir) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!software_gl(env, dri_dir)) return out;
  for (auto [name, value] : {std::pair{"GDK_GL", "disable"}, std::pair{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}) {
    // Only variables that are unset are added, so the result may hold zero, one or two pairs.
    if (!env(name)) out.emplace_back(name, value);
  }
  return out;
}

}  // namespace tavrel::shell
