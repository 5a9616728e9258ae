#pragma once
// Test helper: a standard stream pointed elsewhere for a scope.
#include <unistd.h>

#include <cstdio>

namespace tavrel::test_support {

// Points fd 1 or 2 elsewhere for a scope.
class Redirect {
 public:
  Redirect(int target, int replacement) : target_(target), saved_(::dup(target)) {
    std::fflush(nullptr);
    ::dup2(replacement, target_);
  }
  ~Redirect() {
    std::fflush(nullptr);
    ::dup2(saved_, target_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int target_;
  int saved_;
};

}  // namespace tavrel::test_support
