#pragma once
// One open window of the GTK host: its widgets, its bridge key and how the
// ends of its web process are answered. Shared by the backend's own files.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/core/reload_backoff.hpp"
#include "shell/gtk/glib_ptr.hpp"

namespace tavrel::shell {

class GtkHost;

struct HostWindow {
  GtkHost* host = nullptr;
  std::string label;
  // GTK owns the toplevel and the window owns the view; destroying the
  // toplevel ends both.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  std::string bridge_key;  // only this view's top-level app page knows it
  std::string start_url;
  // Its web process is its own: how its ends are answered.
  ReloadBackoff backoff;
  SourceId reload;  // a reload is waiting while set
};

}  // namespace tavrel::shell
