#pragma once
// What the window service reads of a window: the states GTK reports as they
// change, and the geometry read on demand, in device pixels.
#include "shell/core/window_host.hpp"
#include "shell/gtk/host_window.hpp"

namespace tavrel::shell {

// Keeps the full-screen, maximized, minimized and focus flags of `win` current.
void track_window_state(HostWindow& win);

WindowState read_window_state(const HostWindow& win);

}  // namespace tavrel::shell
