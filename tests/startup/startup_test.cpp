// Fatal start-up paths: each ends the process with 101 and its lines on stderr.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
  // Stays -1 when the child did not exit normally, for example when a signal ended it.
  int exit_code = -1;
  std::string err;
};

Outcome run_probe(const std::string& mode, bool with_display) {
  int pipe_fd[2];
  EXPECT_EQ(pipe(pipe_fd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // In the child, stderr becomes the pipe's write end; both original ends are then closed, so
    // the pipe's only writer is the probe's stderr.
    dup2(pipe_fd[1], STDERR_FILENO);
    close(pipe_fd[0]);
    close(pipe_fd[1]);
    // Without these variables the host has no display to open, which the no-display case relies
    // on.
    if (!with_display) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    execl(TAVREL_STARTUP_PROBE, TAVREL_STARTUP_PROBE, mode.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; 127 is not 101, so the case fails.
    _exit(127);
  }
  // The parent's write end must go, or read would never see end of file after the child exits.
  close(pipe_fd[1]);
  Outcome out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0) out.err.append(buf, static_cast<std::size_t>(n));
  close(pipe_fd[0]);
  int status = 0;
  // Reaps the child after its stderr reached end of file.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
  return out;
}

struct FatalCase {
  const char* mode;
  bool with_display;
  std::vector<const char*> lines;  // expected on stderr, in this order
};

class FatalStartup : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalStartup, EndsWith101AndItsReport) {
  const FatalCase& c = GetParam();
  if (c.with_display && !getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test runs under xvfb-run)";
  Outcome out = run_probe(c.mode, c.with_display);
  EXPECT_EQ(out.exit_code, 101) << out.err;
  // Each line is searched from one past the previous match, so the lines must appear in the listed
  // order.
  std::size_t at = 0;
  for (const char* line : c.lines) {
    auto found = out.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing '" << line << "' in:\n" << out.err;
    at = found + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Startup, FatalStartup,
    ::testing::Values(
        FatalCase{"throw", false, {"probe context failure", "building the generated application context failed"}},
        FatalCase{"no-thread", false, {"unable to create thread with 8MiB stack: "}},
        FatalCase{"no-display", false, {"the application cannot run: ", "cannot open display"}},
        FatalCase{"build-fails", true, {"the application cannot run: ", "probe service refused to start"}}),
    [](const auto& info) {
      std::string name = info.param.mode;
      // gtest names take letters, digits and underscores only, so "no-thread" becomes "no_thread".
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

}  // namespace
