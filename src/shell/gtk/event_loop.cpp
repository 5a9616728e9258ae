#include "shell/gtk/event_loop.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/rendering/gpu_probe.hpp"
#include "shell/services/process.hpp"

namespace tavrel::shell {

Result<void> open_event_loop() {
  // Before GTK or WebKit read them; the web processes inherit them, programs
  // the services start (the user's browser) do not. No other thread reads the
  // environment yet: the runtime's workers have no work before the loop runs.
  std::vector<std::string> names;
  for (const auto& [name, value] : software_gl_environment()) {
    g_setenv(name.c_str(), value.c_str(), FALSE);
    names.push_back(name);
  }
  keep_from_children(std::move(names));
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error("failed to create the event loop: cannot open display");
  }
  return {};
}

void run_event_loop(std::function<void()> started) {
  auto task = std::make_unique<std::function<void()>>(std::move(started));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  gtk_main();
}

}  // namespace tavrel::shell
