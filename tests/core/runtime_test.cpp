#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/core/runtime.hpp"

using namespace tavrel::shell;
using namespace std::chrono_literals;

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Holds one task on every worker at the same time. When all have come, every
// worker is alive and has finished what it did before, failure lines included.
bool all_workers_meet(Runtime& runtime) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned came = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  const unsigned workers = runtime.worker_count();
  for (unsigned i = 0; i < workers; ++i) {
    runtime.spawn([meeting, workers] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->came;
      meeting->changed.notify_all();
      meeting->changed.wait_for(lock, 10s, [&] { return meeting->came >= workers; });
    });
  }
  std::unique_lock lock(meeting->mutex);
  return meeting->changed.wait_for(lock, 10s, [&] { return meeting->came >= workers; });
}

// More failing tasks than there are workers: a throw that ended its worker
// would leave too few to meet.
TEST(Runtime, ATaskThatThrowsEndsAloneAndSaysWhy) {
  Runtime& runtime = Runtime::shared();
  const unsigned failing = 2 * runtime.worker_count() + 1;
  auto started = std::make_shared<std::atomic<unsigned>>(0);

  ::testing::internal::CaptureStderr();
  for (unsigned i = 0; i < failing; ++i) {
    runtime.spawn([started, i] {
      ++*started;
      if (i % 2) throw 42;  // not even a std::exception
      throw std::runtime_error("disk on fire " + std::to_string(i));
    });
  }
  for (int i = 0; i < 1000 && *started < failing; ++i) std::this_thread::sleep_for(10ms);
  const bool met = all_workers_meet(runtime);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(started->load(), failing);
  EXPECT_TRUE(met) << "a worker ended with its task";
  EXPECT_EQ(count_of(err, "task failed: "), failing) << err;
  EXPECT_EQ(count_of(err, "task failed: disk on fire "), (failing + 1) / 2) << err;
  EXPECT_EQ(count_of(err, "task failed: unknown error\n"), failing / 2) << err;
}

}  // namespace
