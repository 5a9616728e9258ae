#include "shell/core/report.hpp"

#include <unistd.h>
#include <csignal>
#include <string>

namespace tavrel::shell {
namespace {

void write_all(int fd, std::string_view line) {
  // A closed pipe must not kill the process.
  static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipe_ignored;
  std::string text(line);
  text.push_back('\n');
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;  // EBADF, EPIPE…: skipped as if written
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void report_out(std::string_view line) { write_all(STDOUT_FILENO, line); }
void report_err(std::string_view line) { write_all(STDERR_FILENO, line); }

}  // namespace tavrel::shell
