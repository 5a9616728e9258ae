#pragma once
// The application builder: one set-up step, one dispatcher of application
// commands and an ordered list of services, built into an Application.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context/application_context.hpp"
#include "shell/core/json.hpp"
#include "shell/core/result.hpp"
#include "shell/core/router.hpp"
#include "shell/core/service.hpp"
#include "shell/core/shell_options.hpp"

namespace tavrel::shell {

class Application;

using SetupStep = std::function<Result<void>(Application&)>;
using RunHandler = std::function<void(Application&)>;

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
