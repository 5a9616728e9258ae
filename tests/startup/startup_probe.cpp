// The host's start-up with one part made to fail, chosen by argv[1].
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "lib/host.hpp"

namespace {

// A service whose init always reports an error with the text the build-fails case looks for on
// stderr; its call answers only with an error.
class FailingService final : public tavrel::shell::Service {
 public:
  std::string name() const override { return "broken"; }
  tavrel::shell::Result<void> init(tavrel::shell::ServiceEnv&) override {
    return tavrel::shell::make_error("probe service refused to start");
  }
  void call(const std::string&, const tavrel::shell::Json&, const tavrel::shell::Caller&,
            const tavrel::shell::CallScopes&, tavrel::shell::Reply reply) override {
    reply(tavrel::shell::make_error("unused"));
  }
};

// Leaves too little address space for an 8 MiB stack.
void starve_address_space() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  // The first field of statm is the process's total virtual size in pages, turned into bytes below
  // at 4096 per page.
  statm >> pages;
  const rlim_t now = pages * 4096ul;
  // Soft and hard limit become the current size plus 2 MiB (2 << 20), so a new thread cannot map
  // its 8 MiB stack.
  rlimit limit{now + (2ul << 20), now + (2ul << 20)};
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument the mode is empty, matches no branch and ends the probe with 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  tavrel::lib::StartupParts parts;
  if (mode == "throw") {
    parts.build_context = []() -> tavrel::shell::ApplicationContext {
      throw std::runtime_error("probe context failure");
    };
  } else if (mode == "no-thread") {
    starve_address_space();
  } else if (mode == "build-fails") {
    parts.services = [] {
      std::vector<std::unique_ptr<tavrel::shell::Service>> services;
      services.push_back(std::make_unique<FailingService>());
      return services;
    };
  } else if (mode != "no-display") {
    std::fprintf(stderr, "unknown mode\n");
    return 2;
  }
  // Only the part chosen above differs from the defaults; each case expects the process to end
  // with 101.
  tavrel::lib::run_with(parts);
}
