#include "shell/services/window_services.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "shell/services/args.hpp"

namespace tavrel::shell {

namespace {

Error no_window_layer() { return make_error("no window layer in this process"); }

std::string target_label(const Json& a, const Caller& caller) {
  return args::opt_text(a, "label").value_or(caller.window_label);
}

}  // namespace

bool valid_window_label(const std::string& label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

Result<void> WindowService::init(ServiceEnv& env) {
  host_ = env.windows;
  return {};
}

void WindowService::call(const std::string& command, const Json& args, const Caller& caller, const CallScopes&,
                         Reply reply) {
  reply(run(command, args, caller));
}

Result<Json> WindowService::run(const std::string& command, const Json& a, const Caller& caller) {
  if (command == "available_monitors" || command == "current_monitor" || command == "primary_monitor" ||
      command == "monitor_from_point" || command == "cursor_position" || command == "internal_toggle_maximize")
    return args::not_supported();
  if (!host_) return no_window_layer();
  const std::string label = target_label(a, caller);

  if (command == "get_all_windows") return Json(host_->window_labels());
  if (command == "set_fullscreen") {
    if (!a.is_object() || !a.contains("value") || !a["value"].is_boolean())
      return make_error("argument value must be true or false");
    if (auto r = host_->set_fullscreen(label, a["value"].get<bool>()); !r) return r.error();
    return Json(nullptr);
  }
  if (command == "is_fullscreen") {
    auto r = host_->is_fullscreen(label);
    if (!r) return r.error();
    return Json(r.value());
  }
  if (command == "title") {
    auto r = host_->title(label);
    if (!r) return r.error();
    return Json(r.value());
  }
  if (command == "destroy") {
    if (auto r = host_->destroy(label); !r) return r.error();
    return Json(nullptr);
  }

  using Field = bool WindowState::*;
  static constexpr std::pair<const char*, Field> flags[] = {{"is_visible", &WindowState::visible},
                                                            {"is_focused", &WindowState::focused},
                                                            {"is_maximized", &WindowState::maximized},
                                                            {"is_minimized", &WindowState::minimized},
                                                            {"is_decorated", &WindowState::decorated},
                                                            {"is_resizable", &WindowState::resizable},
                                                            {"is_always_on_top", &WindowState::always_on_top},
                                                            {"is_enabled", &WindowState::enabled},
                                                            {"is_closable", &WindowState::closable},
                                                            {"is_maximizable", &WindowState::maximizable},
                                                            {"is_minimizable", &WindowState::minimizable}};
  const auto flag = std::find_if(std::begin(flags), std::end(flags), [&](const auto& f) { return command == f.first; });
  const bool query = flag != std::end(flags) || command == "inner_size" || command == "outer_size" ||
                     command == "inner_position" || command == "outer_position" || command == "scale_factor" ||
                     command == "theme";
  if (!query) return args::unknown_command(name(), command);

  auto state = host_->state(label);
  if (!state) return state.error();
  const WindowState& s = state.value();
  if (flag != std::end(flags)) return Json(s.*(flag->second));
  if (command == "inner_size") return Json{{"width", s.inner_width}, {"height", s.inner_height}};
  if (command == "outer_size") return Json{{"width", s.outer_width}, {"height", s.outer_height}};
  if (command == "inner_position") return Json{{"x", s.inner_x}, {"y", s.inner_y}};
  if (command == "outer_position") return Json{{"x", s.outer_x}, {"y", s.outer_y}};
  if (command == "scale_factor") return Json(s.scale_factor);
  return Json(s.dark_theme ? "dark" : "light");
}

Result<void> WebviewService::init(ServiceEnv& env) {
  host_ = env.windows;
  return {};
}

void WebviewService::call(const std::string& command, const Json& args, const Caller&, const CallScopes&, Reply reply) {
  reply(run(command, args));
}

Result<Json> WebviewService::run(const std::string& command, const Json& a) {
  if (command == "create_webview" || command == "internal_toggle_devtools" || command == "webview_position" ||
      command == "webview_size")
    return args::not_supported();
  if (command != "create_webview_window" && command != "get_all_webviews")
    return args::unknown_command(name(), command);
  if (!host_) return no_window_layer();

  if (command == "get_all_webviews") {
    // One web view per window, carrying the window's label.
    Json list = Json::array();
    for (const auto& l : host_->window_labels()) list.push_back({{"label", l}, {"windowLabel", l}});
    return list;
  }

  const Json& o = args::options(a);
  auto label = args::text(o, "label");
  if (!label) return make_error("options.label: " + label.error().message);
  if (!valid_window_label(label.value()))
    return make_error("invalid window label " + label.value() + ": use letters, digits, '-', '/', ':' and '_'");
  const auto labels = host_->window_labels();
  if (std::find(labels.begin(), labels.end(), label.value()) != labels.end())
    return make_error("a window with label " + label.value() + " already exists");

  WindowConfig config;  // the shell's defaults, 800 by 600
  config.label = label.value();
  if (auto url = args::opt_text(o, "url")) config.url = *url;
  if (auto title = args::opt_text(o, "title")) config.title = *title;
  // Refused rather than clamped: a size the window layer cannot hold is a
  // caller's mistake, and a clamped window would not be what was asked for.
  for (auto [key, field] : {std::pair{"width", &WindowConfig::width}, std::pair{"height", &WindowConfig::height}}) {
    if (!o.contains(key) || o[key].is_null()) continue;
    const double v = o[key].is_number() ? o[key].get<double>() : std::nan("");
    if (!(v >= kMinWindowSide && v <= kMaxWindowSide))
      return make_error(std::string("options.") + key + " must be a number from 1 to 32767");
    config.*field = v;
  }
  config.fullscreen = args::flag(o, "fullscreen", config.fullscreen);
  config.resizable = args::flag(o, "resizable", config.resizable);
  config.focus = args::flag(o, "focus", config.focus);
  // Nothing can show a hidden window later, and it would keep the process
  // alive after the last visible window closed.
  if (!args::flag(o, "visible", true)) return make_error("options.visible: hidden windows are not supported");
  if (auto r = host_->create_window(config); !r) return r.error();
  return Json(nullptr);
}

}  // namespace tavrel::shell
