#pragma once
// One text to every registered connection: queued for all under the
// registry's lock, then written by the threads that find the clients'
// sockets free.
#include <memory>
#include <vector>

#include "websocket/frames.hpp"
#include "websocket/outgoing.hpp"
#include "websocket/registry.hpp"

namespace tavrel::websocket {

using Peers = std::vector<std::shared_ptr<Outgoing>>;

// Pushes `text` onto every entry's queue, the sender's included, while
// holding the registry's lock, so that all clients receive the broadcasts in
// one common order. The clients that had nobody writing are added to `idle`:
// the caller runs their writers (`run_writers`) once it has taken what it
// has already received. A client whose queue would pass kMaxQueuedBytes is
// removed, cut off and reported instead.
void broadcast_text(PeerRegistry& registry, const Text& text, Peers& idle);

// Runs the writers of `peers` from this thread, while the sockets take the
// texts; a big fan-out is shared with other workers of the runtime.
void run_writers(PeerRegistry& registry, Peers peers);

}  // namespace tavrel::websocket
