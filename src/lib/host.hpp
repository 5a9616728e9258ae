#pragma once
// Host start-up: from the entry point to the running event loop.
#include <functional>
#include <memory>
#include <vector>

#include "shell/application.hpp"
#include "shell/context/application_context.hpp"

namespace tavrel::lib {

shell::ApplicationContext build_generated_context();
shell::Result<void> setup_host(shell::Application& app);

// What start-up may be given in place of the shipped parts (tests, automation).
struct StartupParts {
  std::function<shell::ApplicationContext()> build_context = build_generated_context;
  std::function<std::vector<std::unique_ptr<shell::Service>>()> services;
  shell::ShellOptions options;
};

[[noreturn]] void run();
[[noreturn]] void run_with(const StartupParts& parts);
int host_main();

}  // namespace tavrel::lib
