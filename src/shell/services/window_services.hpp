#pragma once
// The window and web-view services, written against WindowHost: they run on
// the main thread, where the bridge calls them, and answer at once. A call
// that names no label acts on the calling window.
#include "shell/core/service.hpp"
#include "shell/core/window_host.hpp"
#include "shell/services/command_table.hpp"

namespace tavrel::shell {

class WindowService final : public Service {
 public:
  std::string name() const override { return "window"; }
  Result<void> init(ServiceEnv& env) override;
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override;

 private:
  static const CommandTable<SyncHandler<WindowService>>& table();
  Result<Json> get_all_windows(const Call&);
  Result<Json> set_fullscreen(const Call&);
  Result<Json> is_fullscreen(const Call&);
  Result<Json> title(const Call&);
  Result<Json> destroy(const Call&);
  // The queries the window layer answers from one reading of the window's state.
  template <bool WindowState::*Flag>
  Result<Json> flag(const Call&);
  Result<Json> inner_size(const Call&);
  Result<Json> outer_size(const Call&);
  Result<Json> inner_position(const Call&);
  Result<Json> outer_position(const Call&);
  Result<Json> scale_factor(const Call&);
  Result<Json> theme(const Call&);
  WindowHost* host_ = nullptr;
};

class WebviewService final : public Service {
 public:
  std::string name() const override { return "webview"; }
  Result<void> init(ServiceEnv& env) override;
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override;

 private:
  static const CommandTable<SyncHandler<WebviewService>>& table();
  Result<Json> get_all_webviews(const Call&);
  Result<Json> create_webview_window(const Call&);
  WindowHost* host_ = nullptr;
};

// Window labels: letters, digits and "-", "/", ":", "_"; never empty.
bool valid_window_label(const std::string& label);

}  // namespace tavrel::shell
