#include <pthread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "call.hpp"
#include "shell/core/runtime.hpp"
#include "shell/services/process.hpp"
#include "shell/services/sql_service.hpp"

using namespace tavrel::shell;
using tavrel::shell::testing::call;

namespace {

// How many threads of this process carry each name.
std::map<std::string, int> thread_names() {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name)) ++names[name];
  }
  return names;
}

// Threads take their creator's name: the host names its first thread "main"
// before any other exists, so every helper thread must name itself.
TEST(ThreadNames, HelperThreadsAreNamedByRole) {
  char own[16] = {};
  pthread_getname_np(pthread_self(), own, sizeof own);
  pthread_setname_np(pthread_self(), "main");

  Runtime& runtime = Runtime::shared();
  SqlService sql;
  ServiceEnv env;
  ASSERT_TRUE(sql.init(env));
  ASSERT_TRUE(call(sql, "load", {{"db", "sqlite::memory:"}}));
  ChildProcesses children;
  auto child = children.spawn({"sleep", "5"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(launch_detached({"sleep", "5"}));

  // The names are set by the threads themselves, at once; bounded wait.
  std::map<std::string, int> names;
  for (int i = 0; i < 200; ++i) {
    names = thread_names();
    if (names["tavrel-runtime"] == static_cast<int>(runtime.worker_count()) && names["tavrel-reaper"] >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(names["tavrel-runtime"], static_cast<int>(runtime.worker_count()));
  EXPECT_GE(names["tavrel-sql"], 1);
  EXPECT_GE(names["tavrel-reaper"], 2);
#if defined(__SANITIZE_THREAD__)
  // The sanitizer starts its own thread at the first thread creation, after
  // the rename above, so it is named "main" too.
  constexpr int kSanitizerThreads = 1;
#else
  constexpr int kSanitizerThreads = 0;
#endif
  EXPECT_EQ(names["main"], 1 + kSanitizerThreads) << "only the first thread is main";
  for (const auto& [name, _] : names) EXPECT_LE(name.size(), 15u) << name;

  EXPECT_TRUE(children.kill(child.value()));
  pthread_setname_np(pthread_self(), own);
}

}  // namespace
