#include <cstring>

#include "lib/host.hpp"

// The test build: with --automation, WebDriver drives its windows.
int main(int argc, char** argv) {
  tavrel::lib::StartupParts parts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) parts.options.automation = true;
  }
  tavrel::lib::run_with(parts);
}
