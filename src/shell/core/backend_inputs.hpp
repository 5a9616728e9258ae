#pragma once
// What the application resolves for the window layer before it starts: the
// backend reads no folders, knows no service and starts no program itself.
#include <functional>
#include <string>
#include <vector>

#include "shell/core/result.hpp"

namespace tavrel::shell {

struct BackendInputs {
  // The web views' profile: persistent storage and cache.
  std::string data_dir;
  std::string cache_dir;
  // Installed after the bridge object, at document start, in top frames of
  // the app's own pages.
  std::vector<std::string> user_scripts;
  // The folder a page's download goes to, asked at each download.
  std::function<std::string()> download_folder;
  // Opens a web address in the desktop's default browser.
  std::function<Result<void>(const std::string& address)> open_externally;
};

}  // namespace tavrel::shell
