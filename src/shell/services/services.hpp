#pragma once
// The services the application registers, each in its own order.
#include <memory>
#include <vector>

#include "shell/core/service.hpp"

namespace tavrel::shell {

// The host's five: sql, shell, opener, fs, os.
std::vector<std::unique_ptr<Service>> make_host_services();

// The shell's own, registered after the host's: path, event, window, webview,
// app, resources, image, menu, tray.
std::vector<std::unique_ptr<Service>> make_shell_services();

}  // namespace tavrel::shell
