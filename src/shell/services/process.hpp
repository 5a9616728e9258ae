#pragma once
// Starting programs for the services: argv only, never through a shell.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace tavrel::shell {

// Starts argv[0] (looked up on PATH when it holds no '/') with standard
// streams on /dev/null; the child is reaped in the background. An Error when
// the program cannot be started.
Result<void> launch_detached(const std::vector<std::string>& argv);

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
