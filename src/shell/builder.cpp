/*
 * Gathers a set-up step, an application-command dispatcher, services and options, and turns them
 * into an initialised Application. build() first opens the event loop and starts the shared
 * runtime. It then appends the shell's services after the application's, hands everything to a
 * BridgeRouter and runs Application::init.
 */
#include "shell/builder.hpp"

#include "shell/application.hpp"
#include "shell/core/router.hpp"
#include "shell/core/runtime.hpp"
#include "shell/gtk/event_loop.hpp"
#include "shell/services/services.hpp"

namespace tavrel::shell {

Builder Builder::with_defaults() {
  Builder b;
  b.setup_ = [](Application&) { return Result<void>{}; };
  b.dispatcher_ = [](std::string_view, const Json&) { return std::optional<Json>{}; };
  return b;
}

Builder& Builder::set_setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::set_dispatcher(CommandDispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

Builder& Builder::add_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::set_options(ShellOptions options) {
  options_ = options;
  return *this;
}

Result<std::unique_ptr<Application>> Builder::build(ApplicationContext context) {
  // Every later step relies on the event loop, so a failure here stops the build before anything
  // else is created.
  if (auto r = open_event_loop(); !r) return r.error();
  // Services may wait on the runtime while they initialise.
  Runtime::shared();
  // The shell's own services come after the application's, in their fixed order.
  for (auto& service : make_shell_services()) services_.push_back(std::move(service));
  // The grants pointer is copied because context is moved into the Application just below, while
  // the router needs the grants too.
  auto grants = context.grants;
  // services_ is moved out, so the builder holds no services after a build.
  auto router = std::make_unique<BridgeRouter>(dispatcher_, std::move(grants), std::move(services_));
  auto app = std::make_unique<Application>(std::move(context), std::move(router), setup_, options_);
  // On failure the partly built Application is destroyed here and only the error is returned.
  if (auto r = app->init(); !r) return r.error();
  return app;
}

}  // namespace tavrel::shell
