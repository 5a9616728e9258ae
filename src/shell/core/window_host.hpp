#pragma once
// The narrow view of the window layer that services use; the GTK/WebKit
// backend implements it, tests may fake it. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.hpp"
#include "tavrel_package.hpp"

namespace tavrel::shell {

// Window sides in logical pixels: the X window system holds 16-bit signed sizes.
inline constexpr double kMinWindowSide = 1;
inline constexpr double kMaxWindowSide = 32767;

struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // relative to the app origin, or absolute
  std::string title = std::string(package::product_name);
  double width = 800;
  double height = 600;
  bool create = true;
  bool resizable = true;
  bool fullscreen = false;
  bool focus = true;
  bool visible = true;
};

// What the window queries answer; sizes and positions in physical pixels.
struct WindowState {
  int inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;
  int inner_x = 0, inner_y = 0, outer_x = 0, outer_y = 0;
  double scale_factor = 1.0;
  bool dark_theme = false;
  bool visible = true, focused = false, maximized = false, minimized = false;
  bool decorated = true, resizable = true, always_on_top = false, enabled = true;
  bool closable = true, maximizable = true, minimizable = true;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual Result<void> create_window(const WindowConfig& config) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Result<void> set_fullscreen(const std::string& label, bool on) = 0;
  virtual Result<bool> is_fullscreen(const std::string& label) const = 0;
  virtual Result<void> destroy(const std::string& label) = 0;
  virtual Result<std::string> title(const std::string& label) const = 0;
  // A backend that cannot tell keeps this default.
  virtual Result<WindowState> state(const std::string& /*label*/) const {
    return make_error("not supported on this platform");
  }
};

}  // namespace tavrel::shell
