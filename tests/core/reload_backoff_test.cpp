#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "shell/core/reload_backoff.hpp"

using namespace std::chrono_literals;
using tavrel::shell::reload_delay;
using tavrel::shell::ReloadBackoff;

namespace {

TEST(ReloadBackoff, WaitsLongerForEachEndInARow) {
  const struct {
    int streak;
    std::chrono::milliseconds delay;
  } cases[] = {{1, 0ms}, {2, 1s}, {3, 5s}, {4, 30s}, {5, 60s}, {6, 60s}, {50, 60s}};
  for (const auto& c : cases) EXPECT_EQ(reload_delay(c.streak), c.delay) << c.streak;
}

// Ends a few seconds after each reload keep counting; a steady minute starts over.
TEST(ReloadBackoff, CountsEndsUntilTheProcessRunsSteadily) {
  ReloadBackoff backoff;
  auto t = ReloadBackoff::Clock::time_point{} + 1000s;
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 5; ++i) {
    const auto wait = backoff.ended(t);
    waits.push_back(wait);
    t += wait;
    backoff.reloaded(t);
    t += 3s;  // the page came back and its process ended again
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{0ms, 1s, 5s, 30s, 60s}));
  EXPECT_EQ(backoff.streak(), 5);

  t += ReloadBackoff::kSteadyRun;
  EXPECT_EQ(backoff.ended(t), 0ms);
  EXPECT_EQ(backoff.streak(), 1);
  backoff.reloaded(t);
  EXPECT_EQ(backoff.ended(t + ReloadBackoff::kSteadyRun - 1s), 1s);
}

}  // namespace
