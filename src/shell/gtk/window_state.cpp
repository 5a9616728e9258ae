/*
 * Mirrors GTK window-state events into flags on HostWindow and builds a snapshot of geometry and
 * state on demand, scaled from logical to device pixels. The maximized and minimized values in the
 * snapshot come only from those cached flags, so track_window_state must be connected before
 * read_window_state reports them.
 */
#include "shell/gtk/window_state.hpp"

namespace tavrel::shell {

namespace {

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* win = static_cast<HostWindow*>(data);
  const auto state = event->new_window_state;
  // Each flag is recomputed from the whole new state mask rather than only the changed bits, so
  // the cache matches the latest event.
  win->fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  win->maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  win->minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  win->focused = (state & GDK_WINDOW_STATE_FOCUSED) != 0;
  // FALSE lets other handlers of the event run as well.
  return FALSE;
}

}  // namespace

void track_window_state(HostWindow& win) {
  g_signal_connect(win.window, "window-state-event", G_CALLBACK(on_window_state), &win);
}

WindowState read_window_state(const HostWindow& win) {
  GtkWindow* w = GTK_WINDOW(win.window);
  WindowState st;
  const int scale = gtk_widget_get_scale_factor(win.window);
  st.scale_factor = scale;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(w, &width, &height);
  gtk_window_get_position(w, &x, &y);
  // Logical sizes are multiplied by the scale, so an 800 by 600 window at scale 2 reports 1600 by
  // 1200.
  st.inner_width = width * scale;
  st.inner_height = height * scale;
  st.inner_x = x * scale;
  st.inner_y = y * scale;
  // The outer geometry equals the inner geometry unless a GdkWindow exists to read the frame from.
  st.outer_width = st.inner_width;
  st.outer_height = st.inner_height;
  st.outer_x = st.inner_x;
  st.outer_y = st.inner_y;
  if (GdkWindow* gdk = gtk_widget_get_window(win.window)) {
    GdkRectangle frame;
    // The frame extents include the window decorations, so the outer size can exceed the inner
    // size.
    gdk_window_get_frame_extents(gdk, &frame);
    st.outer_width = frame.width * scale;
    st.outer_height = frame.height * scale;
    st.outer_x = frame.x * scale;
    st.outer_y = frame.y * scale;
  }
  st.visible = gtk_widget_get_visible(win.window);
  // Focus is read live from the window rather than from the cached flag that the event handler
  // keeps.
  st.focused = gtk_window_is_active(w);
  st.maximized = win.maximized;
  st.minimized = win.minimized;
  st.decorated = gtk_window_get_decorated(w);
  st.resizable = gtk_window_get_resizable(w);
  st.closable = gtk_window_get_deletable(w);
  // Maximizing follows the resizable setting, and minimizing is always reported as possible.
  st.maximizable = st.resizable;
  st.minimizable = true;
  st.enabled = gtk_widget_get_sensitive(win.window);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  st.dark_theme = dark;
  return st;
}

}  // namespace tavrel::shell
