#pragma once
// The application builder: one set-up step, one dispatcher of application
// commands and an ordered list of services, built into an Application.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "shell/service.hpp"

namespace tavrel::shell {

class Application;

using SetupStep = std::function<Result<void>(Application&)>;
// Answers an application command, or nullopt when no command has that name.
using CommandDispatcher = std::function<std::optional<Json>(std::string_view name, const Json& args)>;
using RunHandler = std::function<void(Application&)>;

// Options the shell reads from outside the compiled-in context (automation only).
struct ShellOptions {
  bool automation = false;
  // Automation only: one more address prefix that the navigation allow-list
  // lets through, so tests can show what the bridge itself refuses.
  std::string extra_navigation;
};

class Builder {
 public:
  // A builder with the shell's defaults: a set-up step and a dispatcher that do nothing.
  static Builder with_defaults();

  Builder& set_setup(SetupStep step);
  Builder& set_dispatcher(CommandDispatcher dispatcher);
  Builder& add_service(std::unique_ptr<Service> service);
  Builder& set_options(ShellOptions options);

  // Creates the event loop on this thread and initialises every service.
  Result<std::unique_ptr<Application>> build(ApplicationContext context);

 private:
  Builder() = default;
  SetupStep setup_;
  CommandDispatcher dispatcher_;
  std::vector<std::unique_ptr<Service>> services_;
  ShellOptions options_;
};

}  // namespace tavrel::shell
