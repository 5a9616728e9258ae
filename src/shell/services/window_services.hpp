#pragma once
// The window and web-view services, written against WindowHost: they run on
// the main thread, where the bridge calls them, and answer at once. A call
// that names no label acts on the calling window.
#include "shell/core/service.hpp"
#include "shell/core/window_host.hpp"

namespace tavrel::shell {

class WindowService final : public Service {
 public:
  std::string name() const override { return "window"; }
  Result<void> init(ServiceEnv& env) override;
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;

 private:
  Result<Json> run(const std::string& command, const Json& args, const Caller& caller);
  WindowHost* host_ = nullptr;
};

class WebviewService final : public Service {
 public:
  std::string name() const override { return "webview"; }
  Result<void> init(ServiceEnv& env) override;
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;

 private:
  Result<Json> run(const std::string& command, const Json& args);
  WindowHost* host_ = nullptr;
};

// Window labels: letters, digits and "-", "/", ":", "_"; never empty.
bool valid_window_label(const std::string& label);

}  // namespace tavrel::shell
