/*
 * Implements two services that the bridge dispatches by command name: "window" reads and changes
 * existing windows, and "webview" lists views and creates new windows. Each service keeps the
 * WindowHost pointer from its environment at init and looks commands up in a static table. `call`
 * finds the handler, refuses when there is no window host, and then replies synchronously with the
 * handler's result. Most window queries take one reading of the window's state and return one
 * field of it. An optional "label" argument picks the target window, and without one the caller's
 * window is used.
 */
#include "shell/services/window_services.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "shell/services/args.hpp"

namespace tavrel::shell {

namespace {

// `call` checks this only after the command lookup, so an unknown command still gets the table's
// own error even when there is no host.
Error no_window_layer() { return make_error("no window layer in this process"); }

// For {"label":"main"} sent from window "popup", the target is "main". For {}, the target is
// "popup".
std::string target_label(const Json& a, const Caller& caller) {
  return args::opt_text(a, "label").value_or(caller.window_label);
}

}  // namespace

// Each byte goes to std::isalnum as unsigned char, which keeps the call defined for bytes above
// 127. "a/b:c_1" passes, while "" and "a b" fail.
bool valid_window_label(const std::string& label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

Result<void> WindowService::init(ServiceEnv& env) {
  // host_ can stay null. `call` tests it before any handler runs, so the handlers dereference it
  // without checking.
  host_ = env.windows;
  return {};
}

const CommandTable<SyncHandler<WindowService>>& WindowService::table() {
  using W = WindowService;
  // A function-local static, built on first use. Every boolean query shares one `flag` template
  // and differs only in the WindowState member it reads.
  static const CommandTable<SyncHandler<W>> t("window",
                                              {
                                                  {"destroy", &W::destroy},
                                                  {"get_all_windows", &W::get_all_windows},
                                                  {"inner_position", &W::inner_position},
                                                  {"inner_size", &W::inner_size},
                                                  {"is_always_on_top", &W::flag<&WindowState::always_on_top>},
                                                  {"is_closable", &W::flag<&WindowState::closable>},
                                                  {"is_decorated", &W::flag<&WindowState::decorated>},
                                                  {"is_enabled", &W::flag<&WindowState::enabled>},
                                                  {"is_focused", &W::flag<&WindowState::focused>},
                                                  {"is_fullscreen", &W::is_fullscreen},
                                                  {"is_maximizable", &W::flag<&WindowState::maximizable>},
                                                  {"is_maximized", &W::flag<&WindowState::maximized>},
                                                  {"is_minimizable", &W::flag<&WindowState::minimizable>},
                                                  {"is_minimized", &W::flag<&WindowState::minimized>},
                                                  {"is_resizable", &W::flag<&WindowState::resizable>},
                                                  {"is_visible", &W::flag<&WindowState::visible>},
                                                  {"outer_position", &W::outer_position},
                                                  {"outer_size", &W::outer_size},
                                                  {"scale_factor", &W::scale_factor},
                                                  {"set_fullscreen", &W::set_fullscreen},
                                                  {"theme", &W::theme},
                                                  {"title", &W::title},
                                              },
                                              {"available_monitors", "current_monitor", "cursor_position",
                                               "internal_toggle_maximize", "monitor_from_point", "primary_monitor"});
  return t;
}

std::vector<std::string> WindowService::commands() const { return table().names(); }

void WindowService::call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
                         Reply reply) {
  auto handler = table().find(command);
  if (!handler) return reply(handler.error());
  if (!host_) return reply(no_window_layer());
  // The handler's result, whether value or error, goes to reply unchanged. Each of the three paths
  // calls reply exactly once.
  reply((this->*handler.value())(Call{args, caller, scopes}));
}

// The host's labels, in its order, as a JSON array of strings.
Result<Json> WindowService::get_all_windows(const Call&) { return Json(host_->window_labels()); }

Result<Json> WindowService::set_fullscreen(const Call& c) {
  const Json& a = c.args;
  // Only a real JSON boolean is accepted, so 1 or "true" is refused rather than converted.
  if (!a.is_object() || !a.contains("value") || !a["value"].is_boolean())
    return make_error("argument value must be true or false");
  // The label comes from the same object, so {"value":true} alone makes the caller's window
  // full-screen.
  if (auto r = host_->set_fullscreen(target_label(a, c.caller), a["value"].get<bool>()); !r) return r.error();
  return Json(nullptr);
}

// This is asked of the host directly, not read from the state snapshot that the `flag` queries
// use.
Result<Json> WindowService::is_fullscreen(const Call& c) {
  auto r = host_->is_fullscreen(target_label(c.args, c.caller));
  if (!r) return r.error();
  return Json(r.value());
}

Result<Json> WindowService::title(const Call& c) {
  auto r = host_->title(target_label(c.args, c.caller));
  if (!r) return r.error();
  return Json(r.value());
}

// With no label, the calling window destroys itself. Success replies null.
Result<Json> WindowService::destroy(const Call& c) {
  if (auto r = host_->destroy(target_label(c.args, c.caller)); !r) return r.error();
  return Json(nullptr);
}

namespace {
// One field of the target window's state, as the page sees it.
template <class F>
Result<Json> from_state(WindowHost& host, const Call& c, F&& field) {
  // One state reading per query, so every field a lambda combines comes from the same moment. A
  // failed lookup returns the host's error as is.
  auto state = host.state(target_label(c.args, c.caller));
  if (!state) return state.error();
  return Json(field(state.value()));
}
}  // namespace

// Reads the bool member named by Flag, so is_visible replies JSON true or false.
template <bool WindowState::*Flag>
Result<Json> WindowService::flag(const Call& c) {
  return from_state(*host_, c, [](const WindowState& s) { return s.*Flag; });
}

Result<Json> WindowService::inner_size(const Call& c) {
  return from_state(*host_, c, [](const WindowState& s) {
    return Json{{"width", s.inner_width}, {"height", s.inner_height}};
  });
}

Result<Json> WindowService::outer_size(const Call& c) {
  return from_state(*host_, c, [](const WindowState& s) {
    return Json{{"width", s.outer_width}, {"height", s.outer_height}};
  });
}

Result<Json> WindowService::inner_position(const Call& c) {
  return from_state(*host_, c, [](const WindowState& s) { return Json{{"x", s.inner_x}, {"y", s.inner_y}}; });
}

Result<Json> WindowService::outer_position(const Call& c) {
  return from_state(*host_, c, [](const WindowState& s) { return Json{{"x", s.outer_x}, {"y", s.outer_y}}; });
}

Result<Json> WindowService::scale_factor(const Call& c) {
  return from_state(*host_, c, [](const WindowState& s) { return s.scale_factor; });
}

Result<Json> WindowService::theme(const Call& c) {
  // There are only two answers: "dark" when dark_theme is set, and "light" otherwise.
  return from_state(*host_, c, [](const WindowState& s) { return s.dark_theme ? "dark" : "light"; });
}

Result<void> WebviewService::init(ServiceEnv& env) {
  host_ = env.windows;
  return {};
}

const CommandTable<SyncHandler<WebviewService>>& WebviewService::table() {
  static const CommandTable<SyncHandler<WebviewService>> t(
      "webview",
      {
          {"create_webview_window", &WebviewService::create_webview_window},
          {"get_all_webviews", &WebviewService::get_all_webviews},
      },
      {"create_webview", "internal_toggle_devtools", "webview_position", "webview_size"});
  return t;
}

std::vector<std::string> WebviewService::commands() const { return table().names(); }

void WebviewService::call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
                          Reply reply) {
  auto handler = table().find(command);
  if (!handler) return reply(handler.error());
  if (!host_) return reply(no_window_layer());
  reply((this->*handler.value())(Call{args, caller, scopes}));
}

Result<Json> WebviewService::get_all_webviews(const Call&) {
  // One web view per window, carrying the window's label.
  Json list = Json::array();
  // Each entry carries the label twice. Window "main" gives {"label":"main","windowLabel":"main"}.
  for (const auto& l : host_->window_labels()) list.push_back({{"label", l}, {"windowLabel", l}});
  return list;
}

// Checks run in this order: label present, well formed, unused, then sizes, then visibility. Any
// failure before create_window leaves no window behind.
Result<Json> WebviewService::create_webview_window(const Call& c) {
  const Json& a = c.args;
  const Json& o = args::options(a);
  auto label = args::text(o, "label");
  // The reader's message gets the prefix "options.label: ", so the caller sees which option
  // failed.
  if (!label) return make_error("options.label: " + label.error().message);
  if (!valid_window_label(label.value()))
    return make_error("invalid window label " + label.value() + ": use letters, digits, '-', '/', ':' and '_'");
  const auto labels = host_->window_labels();
  // The duplicate test uses a copy of the labels taken just above.
  if (std::find(labels.begin(), labels.end(), label.value()) != labels.end())
    return make_error("a window with label " + label.value() + " already exists");

  WindowConfig config;  // the shell's defaults, 800 by 600
  config.label = label.value();
  // url and title replace the defaults only when given as text.
  if (auto url = args::opt_text(o, "url")) config.url = *url;
  if (auto title = args::opt_text(o, "title")) config.title = *title;
  // Refused rather than clamped: a size the window layer cannot hold is a
  // caller's mistake, and a clamped window would not be what was asked for.
  for (auto [key, field] : {std::pair{"width", &WindowConfig::width}, std::pair{"height", &WindowConfig::height}}) {
    // An absent or null width or height keeps the default.
    if (!o.contains(key) || o[key].is_null()) continue;
    // A value such as true or "800" becomes NaN. Every comparison with NaN is false, so the
    // negated range test rejects it along with out-of-range numbers.
    const double v = o[key].is_number() ? o[key].get<double>() : std::nan("");
    if (!(v >= kMinWindowSide && v <= kMaxWindowSide))
      return make_error(std::string("options.") + key + " must be a number from 1 to 32767");
    config.*field = v;
  }
  // Each flag falls back to the config's current value, so absent keys keep the shell's defaults.
  config.fullscreen = args::flag(o, "fullscreen", config.fullscreen);
  config.resizable = args::flag(o, "resizable", config.resizable);
  config.focus = args::flag(o, "focus", config.focus);
  // Nothing can show a hidden window later, and it would keep the process
  // alive after the last visible window closed.
  if (!args::flag(o, "visible", true)) return make_error("options.visible: hidden windows are not supported");
  // The host's error is passed through. Success replies null and gives no handle.
  if (auto r = host_->create_window(config); !r) return r.error();
  return Json(nullptr);
}

}  // namespace tavrel::shell
