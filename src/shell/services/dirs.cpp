/*
 * Resolves named folders from the environment, the password database and the user-dirs file into
 * one map, with the environment passed in as a lookup function. resolve_directories first fills
 * the base XDG folders, then derives the app's own folders from them using the identifier, then
 * overlays the user-dirs entries, and finally normalises every entry. get and variable only read
 * the finished map.
 */
#include "shell/services/dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "shell/services/paths.hpp"

namespace tavrel::shell {

std::optional<std::string> process_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // An unset variable gives nullopt, while a variable set to an empty value gives an empty string.
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> executable_folder() {
  std::vector<char> buf(4096);
  // readlink does not NUL-terminate, so the string is built from the returned length.
  const auto n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::nullopt;
  return paths::dirname(std::string_view(buf.data(), static_cast<std::size_t>(n)));
}

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps toupper's argument in range for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// XDG says relative values are to be ignored.
std::optional<std::string> absolute_env(const EnvLookup& env, const std::string& name) {
  auto v = env(name);
  // A relative value such as HOME=home/u is treated as unset.
  if (!v || !paths::is_absolute(*v)) return std::nullopt;
  return paths::normalize(*v);
}

std::string home_folder(const EnvLookup& env) {
  // The home folder comes from HOME first, then from the password entry of the current user, and
  // otherwise from "/".
  if (auto h = absolute_env(env, "HOME")) return *h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      paths::is_absolute(found->pw_dir))
    return paths::normalize(found->pw_dir);
  return "/";
}

// Lines such as XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs.
std::map<std::string, std::string> read_user_dirs(const std::string& config, const std::string& home) {
  std::map<std::string, std::string> out;
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    // Only lines that contain '=' and start with "XDG_" are read.
    if (eq == std::string::npos || line.compare(0, 4, "XDG_") != 0) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    // A value must be wrapped in double quotes, so an unquoted value is skipped.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // With home "/home/u", "$HOME/Documents" becomes "/home/u/Documents". Any other value must
    // already be absolute or it is skipped.
    if (value.compare(0, 5, "$HOME") == 0)
      value = home + value.substr(5);
    else if (!paths::is_absolute(value))
      continue;
    value = paths::normalize(value);
    // A folder set to the home folder itself means "not configured".
    if (value == home && key != "XDG_DESKTOP_DIR") continue;
    out[key] = value;
  }
  return out;
}

}  // namespace

Directories resolve_directories(std::string_view identifier, const EnvLookup& env) {
  Directories d;
  auto& m = d.by_name;
  const std::string home = home_folder(env);
  // Each base folder falls back to its default under home when its variable is unset or relative.
  const std::string data = absolute_env(env, "XDG_DATA_HOME").value_or(home + "/.local/share");
  const std::string config = absolute_env(env, "XDG_CONFIG_HOME").value_or(home + "/.config");
  const std::string cache = absolute_env(env, "XDG_CACHE_HOME").value_or(home + "/.cache");
  const std::string id(identifier);

  m["Home"] = home;
  m["Data"] = data;
  m["LocalData"] = data;
  m["Config"] = config;
  m["Cache"] = cache;
  m["Temp"] = absolute_env(env, "TMPDIR").value_or("/tmp");
  // Runtime is only present when XDG_RUNTIME_DIR is set, so get("Runtime") can fail.
  if (auto rt = absolute_env(env, "XDG_RUNTIME_DIR")) m["Runtime"] = *rt;
  m["Executable"] = absolute_env(env, "XDG_BIN_HOME").value_or(home + "/.local/bin");
  m["Font"] = data + "/fonts";
  m["Resource"] = executable_folder().value_or("/");

  m["AppConfig"] = paths::normalize(config + "/" + id);
  m["AppData"] = paths::normalize(data + "/" + id);
  // AppLocalData is the same folder as AppData here.
  m["AppLocalData"] = m["AppData"];
  m["AppCache"] = paths::normalize(cache + "/" + id);
  m["AppLog"] = m["AppData"] + "/logs";

  // The user-dirs file is read from the config folder resolved above, so XDG_CONFIG_HOME decides
  // where it is found.
  const auto user = read_user_dirs(config, home);
  const std::pair<const char*, const char*> user_names[] = {
      {"Desktop", "XDG_DESKTOP_DIR"},    {"Document", "XDG_DOCUMENTS_DIR"}, {"Download", "XDG_DOWNLOAD_DIR"},
      {"Audio", "XDG_MUSIC_DIR"},        {"Picture", "XDG_PICTURES_DIR"},   {"Video", "XDG_VIDEOS_DIR"},
      {"Public", "XDG_PUBLICSHARE_DIR"}, {"Template", "XDG_TEMPLATES_DIR"}};
  for (const auto& [name, key] : user_names) {
    if (auto it = user.find(key); it != user.end()) m[name] = it->second;
  }
  // Desktop always gets a folder, but the other user folders are missing unless the file
  // configures them.
  if (!m.count("Desktop")) m["Desktop"] = home + "/Desktop";
  // Every entry is normalised once more, including the values composed from parts above.
  for (auto& entry : m) entry.second = paths::normalize(entry.second);
  return d;
}

Result<std::string> Directories::get(std::string_view name) const {
  // The map's std::less<> comparator lets a string_view find an entry without building a string.
  if (auto it = by_name.find(name); it != by_name.end()) return it->second;
  return make_error("unknown folder: " + std::string(name));
}

std::optional<std::string> Directories::variable(std::string_view var) const {
  // A lone "$", or text that does not start with "$", names no variable.
  if (var.size() < 2 || var.front() != '$') return std::nullopt;
  const std::string wanted = upper(var.substr(1));
  // The match ignores case, so "$appdata" and "$APPDATA" both find "AppData". The first match in
  // key order wins.
  for (const auto& [name, folder] : by_name)
    if (upper(name) == wanted) return folder;
  return std::nullopt;
}

}  // namespace tavrel::shell
