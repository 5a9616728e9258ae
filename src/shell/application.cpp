#include "shell/application.hpp"

#include <cstdlib>

#include "shell/core/report.hpp"
#include "shell/core/router.hpp"
#include "shell/downloads/download_names.hpp"
#include "shell/gtk/event_loop.hpp"
#include "shell/gtk/host.hpp"
#include "shell/services/dirs.hpp"
#include "shell/services/process.hpp"
#include "shell/services/shell_services.hpp"

namespace tavrel::shell {

Application::Application(ApplicationContext context, std::unique_ptr<BridgeRouter> router, SetupStep setup,
                         ShellOptions options)
    : context_(std::move(context)), router_(std::move(router)), setup_(std::move(setup)), options_(options) {}

Application::~Application() = default;

namespace {

Result<BackendInputs> backend_inputs(const std::string& identifier) {
  // The profile lives in the app's own folders, the same ones the fs service scopes.
  const Directories dirs = resolve_directories(identifier);
  const std::string data_dir = dirs.get("AppData").ok() ? dirs.get("AppData").value() + "/webview" : "";
  const std::string cache_dir = dirs.get("AppCache").ok() ? dirs.get("AppCache").value() + "/webview" : "";
  if (data_dir.empty() || cache_dir.empty()) return make_error("cannot resolve the application's folders");
  BackendInputs inputs;
  inputs.data_dir = data_dir;
  inputs.cache_dir = cache_dir;
  // The opener's link handling.
  inputs.user_scripts.emplace_back(opener_page_script());
  // Read again at each download, as the user may change the folder meanwhile.
  inputs.download_folder = [identifier] { return downloads::download_folder(resolve_directories(identifier)); };
  inputs.open_externally = [](const std::string& address) { return open_with_default_handler(address); };
  return inputs;
}

}  // namespace

Result<void> Application::init() {
  auto inputs = backend_inputs(context_.package.identifier);
  if (!inputs) return inputs.error();
  host_ = std::make_unique<GtkHost>(context_, *router_, options_, std::move(inputs.value()));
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
  run_event_loop([this] { on_ready(); });
  std::exit(0);
}

}  // namespace tavrel::shell
