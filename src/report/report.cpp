#include "report/report.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include <string>

namespace tavrel {
namespace {

// The line and its break go out in one write where the descriptor takes it,
// so that lines of different threads do not run into each other. A write to
// a pipe nobody reads raises SIGPIPE on this thread: it is held back while we
// write and taken back afterwards, unless one was already pending before.
void write_line(int fd, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');

  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  bool broken_pipe = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EBADF, EPIPE, a full disk…: the rest is skipped.
      broken_pipe = n < 0 && errno == EPIPE;
      break;
    }
  }
  if (broken_pipe && !was_pending) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void report_out(std::string_view line) { write_line(STDOUT_FILENO, line); }
void report_err(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace tavrel
