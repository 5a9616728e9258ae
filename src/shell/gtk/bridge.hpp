#pragma once
// The page side of the command bridge: the script that gives a view's top
// app page its `invoke`, the view's message handler, and the answers handed
// back to the page on the main thread.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/host_window.hpp"

namespace tavrel::shell {

// The content manager of the view of `win`: the bridge first, then the
// application's own `user_scripts`, all in top app frames only. Sets the
// window's bridge key; `win` outlives the manager's view.
GObjectPtr<WebKitUserContentManager> make_bridge_content(HostWindow& win, const std::vector<std::string>& user_scripts);

}  // namespace tavrel::shell
