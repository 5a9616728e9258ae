#pragma once
// One connection's outgoing queue and the sending half of its socket. The
// registry holds the queue's sending end (`push`); `relay_writer` writes what
// is queued straight to the socket from whichever thread finds the socket
// free, so that no thread hand-off lies between a broadcast and the send.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "websocket/frames.hpp"
#include "websocket/relay.hpp"
#include "websocket/wire.hpp"

namespace tavrel::websocket {

class Outgoing : public std::enable_shared_from_this<Outgoing> {
 public:
  explicit Outgoing(std::shared_ptr<tcp::socket> socket);

  const std::shared_ptr<tcp::socket>& socket() const { return socket_; }
  const std::shared_ptr<Wire>& wire() const { return wire_; }

  // Once the opening handshake is done: texts may go out from now on, and
  // the protocol implementation's writes are followed frame by frame.
  void start();

  enum class Pushed { queued, writer_idle, over_bound };

  // Queues a text without waiting on the network. When nobody writes on the
  // socket and no reader has promised to, the caller runs `relay_writer`
  // once it has let go of the registry's lock, at the latest before its own
  // reader waits for the network again. Over the bound nothing is queued.
  Pushed push(const Text& text) {
    std::lock_guard lock(wire_->mutex);
    // Nothing follows a close.
    if (wire_->closing) return Pushed::queued;
    if (wire_->queued_bytes + text->text_size > kMaxQueuedBytes) return Pushed::over_bound;
    wire_->queue.push_back(text);
    wire_->queued_bytes += text->text_size;
    if (wire_->owner != Wire::Owner::none || wire_->send_promised) return Pushed::queued;
    wire_->send_promised = true;
    return Pushed::writer_idle;
  }

  // Writes what is queued on the calling thread, unless someone else writes
  // on the socket (who then sends it too); what the socket cannot take at
  // once goes on from the strand when it can. A failed send drops those
  // texts for this client only; the writer goes on with the next ones.
  void relay_writer();

  // Called once the registry's entry is gone: drops what waits and closes
  // the socket at once, which ends the connection's pending read and write.
  void cut_off();

 private:
  void drain(std::unique_lock<std::mutex>& lock);
  bool write_now();
  void write_rest();
  void let_go(std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<tcp::socket> socket_;
  // The socket's executor: the connection's strand.
  const net::any_io_executor strand_;
  const std::shared_ptr<Wire> wire_;
  // Read by any thread that sends; set before the connection is registered.
  int fd_ = -1;

  // Taken off the queue and being written: only the wire's owner uses them.
  std::vector<Text> batch_;
  std::size_t batch_sent_ = 0;
};

}  // namespace tavrel::websocket
