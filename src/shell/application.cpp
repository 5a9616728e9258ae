#include "shell/application.hpp"

#include <gtk/gtk.h>

#include <cstdlib>

#include "shell/bridge.hpp"
#include "shell/gtk_host.hpp"
#include "shell/report.hpp"

namespace tavrel::shell {

Application::Application(ApplicationContext context, std::unique_ptr<BridgeRouter> router, SetupStep setup,
                         ShellOptions options)
    : context_(std::move(context)), router_(std::move(router)), setup_(std::move(setup)), options_(options) {}

Application::~Application() = default;

Result<void> Application::init() {
  host_ = std::make_unique<GtkHost>(context_, *router_, options_);
  if (auto r = host_->init(); !r) return r;
  ServiceEnv env{host_.get(), &context_.package};
  for (Service* service : router_->services()) {
    if (auto r = service->init(env); !r) {
      return make_error("failed to initialise the " + service->name() + " service: " + r.error().message);
    }
  }
  return {};
}

WindowHost& Application::windows() { return *host_; }

void Application::on_ready() {
  // Under automation the driver asks for the first window itself.
  if (!options_.automation) {
    for (const WindowConfig& config : context_.windows) {
      if (!config.create) continue;
      if (auto r = host_->create_window(config); !r) {
        report_err("error while setting up the application: " + r.error().message);
        std::exit(1);
      }
    }
  }
  // The embedded assets need no preparation: every request decodes its own copy.
  if (setup_) {
    if (auto r = setup_(*this); !r) {
      report_err("error while setting up the application: " + r.error().message);
      std::exit(1);
    }
  }
  if (handler_) handler_(*this);
}

void Application::run(RunHandler handler) {
  handler_ = std::move(handler);
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) -> gboolean {
        static_cast<Application*>(self)->on_ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  std::exit(0);
}

}  // namespace tavrel::shell
