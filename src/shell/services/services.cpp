/*
 * Builds the two lists of services the application registers, in the order each is pushed. Each
 * call returns fresh, default-constructed instances. PathService and AppService among them get
 * their folders and identity when init runs.
 */
#include "shell/services/services.hpp"

#include "shell/services/fs_service.hpp"
#include "shell/services/info_services.hpp"
#include "shell/services/path_service.hpp"
#include "shell/services/shell_services.hpp"
#include "shell/services/sql_service.hpp"
#include "shell/services/window_services.hpp"

namespace tavrel::shell {

std::vector<std::unique_ptr<Service>> make_host_services() {
  std::vector<std::unique_ptr<Service>> s;
  s.push_back(std::make_unique<SqlService>());
  s.push_back(std::make_unique<ShellService>());
  s.push_back(std::make_unique<OpenerService>());
  s.push_back(std::make_unique<FsService>());
  s.push_back(std::make_unique<OsService>());
  return s;
}

std::vector<std::unique_ptr<Service>> make_shell_services() {
  std::vector<std::unique_ptr<Service>> s;
  s.push_back(std::make_unique<PathService>());
  s.push_back(std::make_unique<UnsupportedService>("event"));
  s.push_back(std::make_unique<WindowService>());
  s.push_back(std::make_unique<WebviewService>());
  s.push_back(std::make_unique<AppService>());
  // Granted, but used by no page of this system.
  for (const char* name : {"resources", "image", "menu", "tray"})
    s.push_back(std::make_unique<UnsupportedService>(name));
  return s;
}

}  // namespace tavrel::shell
