#pragma once
// The user's and the application's folders, resolved once for this platform
// (XDG on Linux; the app's own folders are named by its identifier).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace tavrel::shell {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// getenv of this process.
std::optional<std::string> process_env(const std::string& name);

// The folder of this process's executable; nullopt when the system cannot tell.
std::optional<std::string> executable_folder();

struct Directories {
  // Keyed by the names the pages use: "Data", "AppData", "Home", "Temp", ...
  // Absolute, normalised, without a trailing slash.
  std::map<std::string, std::string, std::less<>> by_name;

  // The folder for a name; an Error for an unknown name or one this system
  // has no folder for (no XDG_RUNTIME_DIR, say).
  Result<std::string> get(std::string_view name) const;
  // "$DATA", "$APPCONFIG", ...: "$" and the name in capitals.
  std::optional<std::string> variable(std::string_view var) const;
};

// Reads the environment and the user-dirs file once; the identifier names the
// app's own folders inside the XDG data, config and cache folders.
Directories resolve_directories(std::string_view identifier, const EnvLookup& env = process_env);

}  // namespace tavrel::shell
