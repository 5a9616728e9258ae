/*
 * Tests report_out and report_err, the line writers for standard output and standard error. For
 * each scope, the test-support Redirect points a stream at a temporary file or a dead descriptor,
 * then the test reads it back or inspects the signal state. Lines must arrive whole with their
 * newline. A write to a pipe with no reader, or to a read-only descriptor, must be dropped without
 * ending the process or changing the SIGPIPE action, the thread's mask or its pending set. SIGPIPE
 * is set to its default first, so a writer that let the signal through would end the test run.
 */
#include "report/report.hpp"
#include "../support/redirect.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace tavrel {
namespace {

// pread from an explicit offset reads from the start, whatever file offset the writes left. It
// stops at end of file or on an error.
std::string read_whole(int fd) {
  std::string out;
  char chunk[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
    if (n <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
    offset += n;
  }
}

int temp_file() {
  char name[] = "/tmp/report-test-XXXXXX";
  // Unlinking at once leaves a nameless file that goes away when the descriptor is closed.
  const int fd = ::mkstemp(name);
  ::unlink(name);
  return fd;
}

using tavrel::test_support::Redirect;

// SIGPIPE at its default, which ends the process, for a scope: a test run
// started with the signal ignored would otherwise hide what the writer does.
class DefaultPipeSignal {
 public:
  DefaultPipeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The previous action is saved so the destructor can put it back.
    sigaction(SIGPIPE, &action, &saved_);
  }
  ~DefaultPipeSignal() { sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

bool pipe_signal_is_default() {
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

// With a null new set, pthread_sigmask only reads this thread's mask.
bool blocked_on_this_thread() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

// sigpending reports signals pending for this thread or for the whole process.
bool pending_on_this_thread() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

struct Stream {
  const char* name;
  int fd;
  // The function under test, paired with the descriptor it writes.
  void (*report)(std::string_view);
  friend void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }
};

class EachStream : public ::testing::TestWithParam<Stream> {};

TEST_P(EachStream, TakesWholeLinesEachWithItsBreak) {
  const int file = temp_file();
  ASSERT_GE(file, 0);
  {
    Redirect redirect(GetParam().fd, file);
    GetParam().report("first line");
    GetParam().report("");
    // A 100000-byte line checks that long lines are not cut at some buffer size.
    GetParam().report(std::string(100000, 'x'));
  }
  // The empty line still gets its own newline.
  EXPECT_EQ(read_whole(file), "first line\n\n" + std::string(100000, 'x') + "\n");
  ::close(file);
}

INSTANTIATE_TEST_SUITE_P(Streams, EachStream,
                         ::testing::Values(Stream{"out", STDOUT_FILENO, report_out},
                                           Stream{"err", STDERR_FILENO, report_err}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DeadStream {
  const char* name;
  std::function<int()> open;  // the descriptor fds 1 and 2 become
  friend void PrintTo(const DeadStream& c, std::ostream* os) { *os << c.name; }
};

class DeadStreams : public ::testing::TestWithParam<DeadStream> {};

// From a thread of its own, as a worker of the runtime writes: the line is
// skipped, the process lives on, and the thread and the process keep their
// signal settings, which the programs the host starts inherit.
TEST_P(DeadStreams, AreSkippedAndLeaveTheSignalSettingsAsTheyWere) {
  DefaultPipeSignal default_signal;
  const int dead = GetParam().open();
  ASSERT_GE(dead, 0);
  // Both flags start true, so a thread that never sets them fails the checks.
  bool blocked_after = true;
  bool pending_after = true;
  {
    Redirect no_stdout(STDOUT_FILENO, dead);
    Redirect no_stderr(STDERR_FILENO, dead);
    std::thread writer([&] {
      report_out("WebSocket server running on ws://127.0.0.1:5001");
      report_err("WebSocket upgrade failed: end of stream");
      // Read inside the writer thread, since masks and pending signals belong to each thread.
      blocked_after = blocked_on_this_thread();
      pending_after = pending_on_this_thread();
    });
    writer.join();
  }
  ::close(dead);
  EXPECT_FALSE(blocked_after);
  EXPECT_FALSE(pending_after);
  EXPECT_TRUE(pipe_signal_is_default());
}

INSTANTIATE_TEST_SUITE_P(Streams, DeadStreams,
                         ::testing::Values(DeadStream{"pipe_nobody_reads",
                                                      [] {
                                                        int ends[2];
                                                        // With the read end closed, every write to ends[1]
                                                        // fails with EPIPE and raises SIGPIPE.
                                                        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
                                                        ::close(ends[0]);
                                                        return ends[1];
                                                      }},
                                           DeadStream{"descriptor_not_writable",
                                                      [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A SIGPIPE that was already waiting for the thread is somebody else's: the
// writer takes back only the one its own write raised.
TEST(PendingPipeSignal, IsLeftForItsOwner) {
  DefaultPipeSignal default_signal;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  bool pending_after = false;
  bool taken_after = false;
  {
    Redirect no_stderr(STDERR_FILENO, ends[1]);
    std::thread writer([&] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      // Blocking SIGPIPE and then raising it leaves one signal pending for this thread before the
      // write begins.
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      pthread_kill(pthread_self(), SIGPIPE);
      report_err("a line nobody reads");
      pending_after = pending_on_this_thread();
      const timespec no_wait{};
      // A zero timeout turns sigtimedwait into a poll: it takes the SIGPIPE if one is still
      // waiting, which shows the signal survived the write.
      taken_after = sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE;
    });
    writer.join();
  }
  ::close(ends[1]);
  EXPECT_TRUE(pending_after);
  EXPECT_TRUE(taken_after);
}

}  // namespace
}  // namespace tavrel
