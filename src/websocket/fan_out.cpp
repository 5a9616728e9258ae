#include "websocket/fan_out.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "report/report.hpp"

namespace tavrel::websocket {
namespace {

// Connections whose texts one thread writes for a broadcast before other
// threads help, one more for each as many again: a handful of clients costs
// no thread hand-off.
constexpr std::size_t kSendsPerThread = 16;

// The clients of one broadcast that still wait for a thread to send to
// them. Whoever is running takes the next one, so a helper that is slow to
// be woken holds up none but the client it took, if any. Waking a thread
// costs the waker tens of microseconds here: each thread that joins wakes
// at most two more, so that the wake-ups are spread over the threads
// instead of all delaying the first one's sends.
class FanOut : public std::enable_shared_from_this<FanOut> {
 public:
  FanOut(Peers peers, boost::asio::io_context::executor_type executor, std::size_t helpers)
      : peers_(std::move(peers)), executor_(executor), helpers_(helpers) {}

  void join() {
    for (int i = 0; i < 2; ++i) {
      if (posted_.fetch_add(1) >= helpers_ || next_.load() >= peers_.size()) break;
      net::post(executor_, [self = shared_from_this()] { self->join(); });
    }
    for (std::size_t i = next_.fetch_add(1); i < peers_.size(); i = next_.fetch_add(1)) peers_[i]->relay_writer();
  }

 private:
  const Peers peers_;
  const boost::asio::io_context::executor_type executor_;
  const std::size_t helpers_;
  std::atomic<std::size_t> posted_{0};
  std::atomic<std::size_t> next_{0};
};

}  // namespace

void broadcast_text(PeerRegistry& registry, const Text& text, Peers& idle) {
  std::vector<std::pair<ConnectionId, std::shared_ptr<Outgoing>>> over_bound;
  registry.for_each_entry([&](ConnectionId id, const std::weak_ptr<Outgoing>& entry) {
    std::shared_ptr<Outgoing> peer = entry.lock();
    // A queue whose connection is gone: the copy is discarded, and its own
    // reader removes the entry.
    if (!peer) return true;
    const Outgoing::Pushed pushed = peer->push(text);
    if (pushed == Outgoing::Pushed::over_bound) {
      over_bound.emplace_back(id, std::move(peer));
      return false;
    }
    if (pushed == Outgoing::Pushed::writer_idle) idle.push_back(std::move(peer));
    return true;
  });
  for (const auto& [id, peer] : over_bound) {
    peer->cut_off();
    report_err("WebSocket client " + std::to_string(id) + " cut off: more than " + std::to_string(kMaxQueuedBytes) +
               " bytes queued");
    registry.notify({RelayEvent::Kind::unregistered, id});
  }
}

// Up to one helper for every kSendsPerThread clients beyond the first, each
// taking clients from the common list until none are left.
void run_writers(PeerRegistry& registry, Peers peers) {
  if (peers.size() <= kSendsPerThread) {
    for (const auto& peer : peers) peer->relay_writer();
    return;
  }
  static const std::size_t most_helpers = std::max(1u, std::thread::hardware_concurrency()) - 1;
  const std::size_t helpers = std::min((peers.size() - 1) / kSendsPerThread, std::max<std::size_t>(1, most_helpers));
  std::make_shared<FanOut>(std::move(peers), registry.executor(), helpers)->join();
}

}  // namespace tavrel::websocket
