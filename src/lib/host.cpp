#include "lib/host.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "lib/config.hpp"
#include "lib/dispatch.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/grants_authority.hpp"
#include "lib/relay_task.hpp"
#include "shell/builder.hpp"
#include "shell/core/report.hpp"
#include "shell/core/runtime.hpp"
#include "shell/core/unique_fd.hpp"
#include "shell/services/services.hpp"

namespace tavrel::lib {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFatalExit = 101;

[[noreturn]] void fatal(const std::string& line) {
  shell::report_err(line);
  std::_Exit(kFatalExit);
}

struct ContextJob {
  const std::function<shell::ApplicationContext()>* build;
  std::optional<shell::ApplicationContext> result;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "generated-ctx");
  try {
    job->result = (*job->build)();
  } catch (const std::exception& e) {
    shell::report_err(std::string("thread 'generated-ctx' failed: ") + e.what());
  } catch (...) {
    shell::report_err("thread 'generated-ctx' failed: unknown exception");
  }
  return nullptr;
}

shell::ApplicationContext build_context_on_own_thread(const std::function<shell::ApplicationContext()>& build) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) fatal("building the generated application context failed");
  return std::move(*job.result);
}

// Started without a console, fds 0-2 may be closed: the next file or socket
// opened would take their number and every later write to "stdout" would land
// in it. Holding them on /dev/null keeps such writes harmless.
void hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      shell::UniqueFd null_fd(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
      // Opened into the free number itself: that is the stream now, kept open.
      if (null_fd.get() == fd) null_fd.release();
      if (null_fd) ::dup2(null_fd.get(), fd);
    }
  }
}

}  // namespace

shell::ApplicationContext build_generated_context() {
  shell::ApplicationContext ctx;
  ctx.package = package_info();
  ctx.windows = configured_windows();
  ctx.grants = build_grant_authority();  // throws when a pattern fails to parse
  ctx.default_window_icon = default_window_icon();
  ctx.assets = embedded_assets();
  return ctx;
}

shell::Result<void> setup_host(shell::Application&) {
  // Detached: nobody waits for the relay or learns how it ends.
  spawn_relay(shell::Runtime::shared());
  return {};
}

void run_with(const StartupParts& parts) {
  hold_standard_streams();
  pthread_setname_np(pthread_self(), "main");
  auto builder = shell::Builder::with_defaults();
  builder.set_setup(setup_host);
  builder.set_dispatcher(dispatch_command);
  builder.set_options(parts.options);
  auto services = parts.services ? parts.services() : shell::make_host_services();
  for (auto& service : services) builder.add_service(std::move(service));

  shell::ApplicationContext context = build_context_on_own_thread(parts.build_context);

  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running the application: the application cannot run: " + app.error().message);
  app.value()->run([](shell::Application&) {});
}

void run() { run_with(StartupParts{}); }

int host_main() { run(); }

}  // namespace tavrel::lib
