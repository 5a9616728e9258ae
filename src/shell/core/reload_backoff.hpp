#pragma once
// When to reload the windows of a web process that ended unexpectedly. The
// first end reloads at once; a process that keeps ending waits longer before
// each further reload, so a page that takes its process down does not spin,
// yet the audience screens never stay blank for good.
#include <chrono>

namespace tavrel::shell {

class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  // A process that ran this long since its last reload starts a new count.
  static constexpr std::chrono::seconds kSteadyRun{60};

  // Called when the process ended at `now`; answers how long to wait before
  // reloading its windows.
  std::chrono::milliseconds ended(Clock::time_point now);
  // Called when its windows are reloaded at `now`.
  void reloaded(Clock::time_point now) { reloaded_at_ = now; }

  // Ends in a row, this one included (1 after a steady run).
  int streak() const { return streak_; }

 private:
  int streak_ = 0;
  Clock::time_point reloaded_at_{};
};

// The wait before the reload after `streak` ends in a row: none, then 1 s,
// 5 s, 30 s, and 60 s from then on.
std::chrono::milliseconds reload_delay(int streak);

}  // namespace tavrel::shell
