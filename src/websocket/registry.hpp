#pragma once
// The set of registered connections and the counter that names them, shared
// by the server, the set-up and the reader of every connection.
#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "websocket/relay.hpp"

namespace tavrel::websocket {

class Outgoing;

// Its lock is taken before the registry's, never while holding it.
struct ConnectionCounter {
  std::mutex mutex;
  ConnectionId next = 0;
};

// One entry per registered connection: the sending end of its outgoing
// queue. Every insertion, removal and whole broadcast holds the one lock.
class PeerRegistry {
 public:
  using Observer = std::function<void(const RelayEvent&)>;

  PeerRegistry(boost::asio::io_context::executor_type executor, Observer observer)
      : executor_(executor), observer_(std::move(observer)) {}

  void insert(ConnectionId id, std::weak_ptr<Outgoing> peer) {
    {
      std::lock_guard lock(mutex_);
      peers_.emplace(id, std::move(peer));
    }
    notify({RelayEvent::Kind::registered, id});
  }

  // False when the entry was already gone (the connection was cut off).
  bool remove(ConnectionId id) {
    bool removed = false;
    {
      std::lock_guard lock(mutex_);
      removed = peers_.erase(id) > 0;
    }
    if (removed) notify({RelayEvent::Kind::unregistered, id});
    return removed;
  }

  // Calls `visit(id, peer)` for every entry, in the map's order, all under
  // one hold of the lock; an entry for which it returns false is removed
  // (and nobody is told: the caller is).
  template <class Visit>
  void for_each_entry(Visit&& visit) {
    std::lock_guard lock(mutex_);
    for (auto it = peers_.begin(); it != peers_.end();) {
      if (visit(it->first, it->second)) {
        ++it;
      } else {
        it = peers_.erase(it);
      }
    }
  }

  void notify(const RelayEvent& event) const {
    if (observer_) observer_(event);
  }

  // The runtime, for the parts of a big broadcast.
  boost::asio::io_context::executor_type executor() const { return executor_; }

 private:
  const boost::asio::io_context::executor_type executor_;
  const Observer observer_;
  std::mutex mutex_;
  std::unordered_map<ConnectionId, std::weak_ptr<Outgoing>> peers_;
};

}  // namespace tavrel::websocket
