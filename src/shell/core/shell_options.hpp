#pragma once
#include <string>

namespace tavrel::shell {

// Options the shell reads from outside the compiled-in context (automation only).
struct ShellOptions {
  bool automation = false;
  // Automation only: one more address prefix that the navigation allow-list
  // lets through, so tests can show what the bridge itself refuses.
  std::string extra_navigation;
};

}  // namespace tavrel::shell
