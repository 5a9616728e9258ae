#pragma once
#include <memory>

#include "shell/builder.hpp"
#include "shell/context/application_context.hpp"
#include "shell/core/window_host.hpp"

namespace tavrel::shell {

class BridgeRouter;
class GtkHost;

class Application {
 public:
  Application(ApplicationContext context, std::unique_ptr<BridgeRouter> router, SetupStep setup, ShellOptions options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Initialises the services and the window layer; the event loop must already exist.
  Result<void> init();

  // Runs the event loop on this thread; ends the process when the loop ends.
  [[noreturn]] void run(RunHandler handler);

  WindowHost& windows();
  const ApplicationContext& context() const { return context_; }

 private:
  void on_ready();

  ApplicationContext context_;
  std::unique_ptr<BridgeRouter> router_;
  std::unique_ptr<GtkHost> host_;
  SetupStep setup_;
  ShellOptions options_;
  RunHandler handler_;
};

}  // namespace tavrel::shell
