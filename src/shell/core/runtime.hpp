#pragma once
// The shared asynchronous runtime: one io_context served by a pool of worker
// threads, created on first use and living until the process ends.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>

namespace tavrel::shell {

class Runtime {
 public:
  // The process-wide runtime; the first call creates it and starts its workers.
  static Runtime& shared();

  boost::asio::io_context& io() { return io_; }
  unsigned worker_count() const { return workers_; }

  // Detached task: nobody waits for it.
  template <class F>
  void spawn(F&& task) {
    boost::asio::post(io_, std::forward<F>(task));
  }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  boost::asio::io_context io_;
  unsigned workers_ = 0;
};

}  // namespace tavrel::shell
