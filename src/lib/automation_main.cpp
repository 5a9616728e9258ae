/*
 * Reads the test build's flags into StartupParts options and starts the host with them. Any
 * argument it does not recognise is ignored.
 */
#include <cstring>
#include <string_view>

#include "lib/host.hpp"

// The test build: with --automation, WebDriver drives its windows.
int main(int argc, char** argv) {
  tavrel::lib::StartupParts parts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) parts.options.automation = true;
    constexpr std::string_view nav = "--allow-navigation=";
    // This is a prefix match. Everything after the '=' is kept as given, and if the flag is
    // repeated, the last one wins.
    if (std::string_view(argv[i]).substr(0, nav.size()) == nav)
      parts.options.extra_navigation = std::string(argv[i] + nav.size());
  }
  tavrel::lib::run_with(parts);
}
