/*
 * Maps a run of web-process ends to a reload wait, and starts the run over once the process has
 * stayed up long enough.
 */
#include "shell/core/reload_backoff.hpp"

namespace tavrel::shell {

std::chrono::milliseconds reload_delay(int streak) {
  using std::chrono::seconds;
  if (streak <= 1) return {};
  switch (streak) {
    case 2:
      return seconds(1);
    case 3:
      return seconds(5);
    case 4:
      return seconds(30);
    default:
      return seconds(60);
  }
}

std::chrono::milliseconds ReloadBackoff::ended(Clock::time_point now) {
  // Example: the process ends 10 s after a reload with streak 2, so the streak becomes 3 and the
  // wait is 5 s. The very first end always gives streak 1 and no wait.
  const bool steady = streak_ == 0 || now - reloaded_at_ >= kSteadyRun;
  streak_ = steady ? 1 : streak_ + 1;
  return reload_delay(streak_);
}

}  // namespace tavrel::shell
