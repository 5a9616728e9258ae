/*
 * Test helpers that drive a Service's asynchronous call and block for its reply, for at most ten
 * seconds, recording the thread the reply ran on. They also provide a temporary folder that
 * removes itself with its contents.
 */
#pragma once
// Calls a service and waits (bounded) for its one answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "shell/core/service.hpp"

namespace tavrel::shell::testing {

struct Answer {
  Result<Json> result;
  std::thread::id thread;
};

inline Answer call_with_thread(Service& s, const std::string& command, const Json& args, const CallScopes& scopes = {},
                               const Caller& caller = {"main", "tavrel://localhost/"}) {
  // The promise and counter are shared into the callback. They stay alive even if the reply
  // arrives after this function has stopped waiting.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  auto calls = std::make_shared<std::atomic<int>>(0);
  s.call(command, args, caller, scopes, [promise, calls](Result<Json> r) {
    // Only the first reply fills the promise. A second set_value would throw, so a second reply is
    // recorded as a test failure instead.
    if (calls->fetch_add(1) == 0)
      promise->set_value(Answer{std::move(r), std::this_thread::get_id()});
    else
      ADD_FAILURE() << "reply called twice";
  });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return Answer{make_error("no answer within 10 s"), {}};
  return future.get();
}

inline Result<Json> call(Service& s, const std::string& command, const Json& args, const CallScopes& scopes = {},
                         const Caller& caller = {"main", "tavrel://localhost/"}) {
  return call_with_thread(s, command, args, scopes, caller).result;
}

// A temporary folder removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "tavrel-XXXXXX";
    // mkdtemp fills in the X's in place. On failure path_ stays empty, which callers check.
    path_ = mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tavrel::shell::testing
