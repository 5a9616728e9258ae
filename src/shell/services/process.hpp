#pragma once
// Starting programs for the services: argv only, never through a shell.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/result.hpp"

namespace tavrel::shell {

// Starts argv[0] (looked up on PATH when it holds no '/') with standard
// streams on /dev/null; the child is reaped in the background. An Error when
// the program cannot be started.
Result<void> launch_detached(const std::vector<std::string>& argv);

// Variables the host set for its own windows only (see software_gl_environment):
// programs it starts get the user's environment without them. Called once at
// start, before any service can start a program.
void keep_from_children(std::vector<std::string> names);

// `env` (a NULL-ended list of NAME=value) without the names kept from children.
std::vector<std::string> child_environment(char** env);

// How the opening services hand an address to the desktop; tests replace it.
using Launcher = std::function<Result<void>(const std::vector<std::string>& argv)>;

// Hands an address or a folder to the desktop's default handler (xdg-open),
// as one argument.
Result<void> open_with_default_handler(const std::string& target, const Launcher& launcher = launch_detached);

// Children that a service started and may later end. kill() only ever signals
// one of them while it runs (a pid is never reused before we reap it).
class ChildProcesses {
 public:
  ChildProcesses();
  Result<int> spawn(const std::vector<std::string>& argv);
  Result<void> kill(int pid);
  bool running(int pid) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavrel::shell
