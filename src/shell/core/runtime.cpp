#include "shell/core/runtime.hpp"

#include <pthread.h>
#include <boost/asio/executor_work_guard.hpp>

#include <exception>
#include <string>
#include <thread>

#include "shell/core/report.hpp"

namespace tavrel::shell {

namespace {
constexpr const char* kTaskFailed = "task failed: ";
}  // namespace

Runtime::Runtime() {
  workers_ = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < workers_; ++i) {
    // Workers are detached: they end with the process, as the runtime does.
    std::thread([this] {
      // Named here: a thread takes its creator's name, "main" in the host.
      pthread_setname_np(pthread_self(), "tavrel-runtime");
      auto guard = boost::asio::make_work_guard(io_);
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          // A task that throws ends only itself; the worker keeps serving.
          report_err(std::string(kTaskFailed) + e.what());
        } catch (...) {
          report_err(std::string(kTaskFailed) + "unknown error");
        }
      }
    }).detach();
  }
}

Runtime& Runtime::shared() {
  // Leaked on purpose: worker threads may still run while static destructors do.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace tavrel::shell
