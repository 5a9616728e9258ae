#pragma once
// The GTK 3 / WebKitGTK 4.1 window layer: the shared web context, the windows
// and their views. The app scheme, the navigation policy, the command bridge
// and the window state are in files of their own beside it.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/context/application_context.hpp"
#include "shell/core/backend_inputs.hpp"
#include "shell/core/shell_options.hpp"
#include "shell/core/window_host.hpp"

namespace tavrel::shell {

class BridgeRouter;
struct HostWindow;

class GtkHost final : public WindowHost {
 public:
  GtkHost(const ApplicationContext& context, const BridgeRouter& router, ShellOptions options, BackendInputs inputs);
  ~GtkHost() override;

  Result<void> init();

  Result<void> create_window(const WindowConfig& config) override;
  std::vector<std::string> window_labels() const override;
  Result<void> set_fullscreen(const std::string& label, bool on) override;
  Result<bool> is_fullscreen(const std::string& label) const override;
  Result<void> destroy(const std::string& label) override;
  Result<std::string> title(const std::string& label) const override;
  Result<WindowState> state(const std::string& label) const override;

  // Automation asks for a view: the first configured window.
  void* create_automation_view();

  // Internal, called from GTK callbacks.
  void forget_window(const std::string& label);
  const ApplicationContext& context() const { return context_; }
  const BridgeRouter& router() const { return router_; }
  const BackendInputs& inputs() const { return inputs_; }
  HostWindow* find(const std::string& label) const;
  // Automation only: the test's own address prefix, beside the app origin.
  bool extra_navigation_allowed(std::string_view uri) const;
  // The web process of this window ended unexpectedly.
  void web_process_ended(HostWindow& win);
  void reload_window(HostWindow& win);

 private:
  Result<HostWindow*> open_window(const WindowConfig& config);

  // The web context, its data manager and the views' settings, shared by
  // every window.
  struct Web;

  const ApplicationContext& context_;
  const BridgeRouter& router_;
  ShellOptions options_;
  BackendInputs inputs_;
  std::unique_ptr<Web> web_;
  // Declared after web_: the windows go before what they share.
  std::map<std::string, std::unique_ptr<HostWindow>> windows_;
};

}  // namespace tavrel::shell
