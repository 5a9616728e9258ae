#pragma once
// The TCP connection under a client's WebSocket stream, shared by two
// writers: the relayed texts, written as ready-made frames (frames.hpp)
// straight from whichever thread queued them (outgoing.hpp), with no hop to
// another thread while the socket takes them; and the protocol
// implementation (Boost.Beast's websocket::stream over RelaySocket), which
// writes its own frames on the connection's strand. One writes at a time,
// never in the middle of the other's frame, and no text follows a close.
//
// What this relies on in the protocol implementation (Boost 1.74; check it
// again whenever Boost changes):
// - Every byte it writes goes through RelaySocket::async_write_some, called
//   on the connection's strand. It writes one frame at a time: a frame's head
//   is at the start of a write call, and the next frame starts only once
//   every byte of the last one is written; the handler of one call may make
//   the next.
// - After the opening handshake it writes control frames only (pong,
//   close): the relay never sends a message through the stream, and sets no
//   timeout, so it sends no ping of its own either.
// - A server's frames are unmasked, so a frame's head tells its length and
//   its opcode (0x8: close).
// - Every read goes through RelaySocket::async_read_some, and the stream
//   ends the connection through async_teardown, which it finds by
//   argument-dependent lookup on RelaySocket (below).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/role.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "websocket/frames.hpp"

namespace tavrel::websocket {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

// After a close, or a protocol error that fails the connection, the stream
// waits for the client to end its side of the TCP connection before the
// read completes. A client that never does must not stay registered (with
// its writer blocked) for ever.
inline constexpr auto kClosingTimeout = std::chrono::seconds(3);

// Who writes on a connection's socket, and the texts waiting for it.
struct Wire {
  enum class Owner {
    none,
    texts_now,      // a thread is in a send call on the socket
    texts_waiting,  // the rest of a batch waits on the strand for the socket
    protocol,       // the protocol implementation's frame is being written
  };

  std::mutex mutex;
  Owner owner = Owner::none;
  // Set once the opening handshake is done: from then on the protocol
  // implementation writes control frames only, which are followed here.
  bool framing = false;
  // A close frame went out, or the socket is being closed: texts are dropped.
  bool closing = false;
  // Close the socket once the thread in a send call has let go of it; a
  // descriptor closed under it could be reused for another connection.
  bool close_pending = false;
  bool reset_on_close = false;
  int protocol_writes = 0;
  std::size_t protocol_frame_left = 0;
  // A protocol write held back while texts are written; run on the strand.
  std::function<void()> held_protocol_write;
  // Called on the strand when the protocol implementation has let go and
  // texts wait.
  std::function<void()> resume_texts;

  // Texts waiting for this client, and their bytes; what is being written
  // is not counted.
  std::deque<Text> queue;
  std::size_t queued_bytes = 0;
  // A reader queued texts here with nobody writing, and sends them once it
  // has taken every message it has already received: a burst goes out in
  // one write instead of one write per text.
  bool send_promised = false;

  void drop_queue() {
    queue.clear();
    queue.shrink_to_fit();
    queued_bytes = 0;
  }
};

// Closes a client's socket on its strand, or asks the thread that is in a
// send call on it to have that done once it returns. A reset drops what the
// kernel still holds unsent.
void close_socket(tcp::socket& socket, Wire& wire, bool reset);

// The next layer of a client's WebSocket stream: a plain socket, except that
// the protocol implementation's writes pass the wire's gate and its closing
// (async_teardown below) is bounded in time.
class RelaySocket {
 public:
  using executor_type = net::any_io_executor;

  RelaySocket(std::shared_ptr<tcp::socket> socket, std::shared_ptr<Wire> wire)
      : socket_(std::move(socket)), closing_timer_(socket_->get_executor()), wire_(std::move(wire)) {}

  executor_type get_executor() noexcept { return socket_->get_executor(); }
  tcp::socket& next_layer() noexcept { return *socket_; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    about_to_wait(true);
    return socket_->async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    std::unique_lock lock(wire_->mutex);
    if (wire_->framing && (wire_->owner == Wire::Owner::texts_now || wire_->owner == Wire::Owner::texts_waiting)) {
      // Run by the texts' writer, which holds the socket and the wire but
      // not this object; weak, as the wire holds this function.
      auto held = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
      wire_->held_protocol_write = [socket = std::weak_ptr<tcp::socket>(socket_), wire = std::weak_ptr<Wire>(wire_),
                                    buffers, held] {
        const auto alive_socket = socket.lock();
        const auto alive_wire = wire.lock();
        if (!alive_socket || !alive_wire) return;
        std::unique_lock relock(alive_wire->mutex);
        start_protocol_write(*alive_socket, alive_wire, relock, buffers, std::move(*held));
      };
      return;
    }
    start_protocol_write(*socket_, wire_, lock, buffers, std::forward<Handler>(handler));
  }

  // Closes the socket now, or once no thread is in a send call on it.
  void close(bool reset = false) { close_socket(*socket_, *wire_, reset); }

  // Called, on the strand, whenever the reader has taken everything it has
  // received: before it reads from the socket again (`reading`), or before
  // a lingering close, which may wait for seconds.
  void before_wait(std::function<void(bool reading)> hook) { before_wait_ = std::move(hook); }
  void about_to_wait(bool reading) {
    if (before_wait_) before_wait_(reading);
  }

  // Closes the socket if the client has not ended its side in time.
  void arm_closing_timer();
  void disarm_closing_timer() { closing_timer_.cancel(); }

 private:
  template <class Handler>
  struct ProtocolWriteDone {
    std::shared_ptr<Wire> wire;
    net::any_io_executor fallback;
    Handler handler;

    using executor_type = net::associated_executor_t<Handler, net::any_io_executor>;
    executor_type get_executor() const noexcept { return net::get_associated_executor(handler, fallback); }
    using allocator_type = net::associated_allocator_t<Handler>;
    allocator_type get_allocator() const noexcept { return net::get_associated_allocator(handler); }

    void operator()(error_code ec, std::size_t n) {
      const std::shared_ptr<Wire> held = wire;
      {
        std::lock_guard lock(held->mutex);
        held->protocol_frame_left = ec ? 0 : held->protocol_frame_left - std::min(n, held->protocol_frame_left);
      }
      // The handler may go on with the rest of the frame; the wire stays the
      // protocol implementation's until it stops writing.
      std::move(handler)(ec, n);
      bool resume = false;
      {
        std::lock_guard lock(held->mutex);
        if (--held->protocol_writes == 0) {
          held->protocol_frame_left = 0;
          held->owner = Wire::Owner::none;
          resume = !held->queue.empty() && !held->closing;
        }
      }
      if (resume && held->resume_texts) held->resume_texts();
    }
  };

  // With the wire's lock held; gives it up.
  template <class Buffers, class Handler>
  static void start_protocol_write(tcp::socket& socket, const std::shared_ptr<Wire>& wire,
                                   std::unique_lock<std::mutex>& lock, const Buffers& buffers, Handler&& handler) {
    if (!wire->framing) {
      lock.unlock();
      socket.async_write_some(buffers, std::forward<Handler>(handler));
      return;
    }
    wire->owner = Wire::Owner::protocol;
    if (wire->protocol_frame_left == 0) {
      unsigned char head[10] = {};
      follow_frame(*wire, head, net::buffer_copy(net::buffer(head), buffers));
    }
    ++wire->protocol_writes;
    lock.unlock();
    socket.async_write_some(
        buffers, ProtocolWriteDone<std::decay_t<Handler>>{wire, socket.get_executor(), std::forward<Handler>(handler)});
  }

  // The start of one of the protocol implementation's frames (unmasked, as
  // a server's are): how long it is, and whether it closes the connection.
  static void follow_frame(Wire& wire, const unsigned char* head, std::size_t got);

  std::shared_ptr<tcp::socket> socket_;
  net::steady_timer closing_timer_;
  std::shared_ptr<Wire> wire_;
  std::function<void(bool)> before_wait_;
};

// The server's lingering close, as the protocol implementation does it
// (stop sending, read until the client's end, close), but for at most
// kClosingTimeout.
struct LingeringClose {
  RelaySocket& socket;
  std::unique_ptr<char[]> discard = std::make_unique<char[]>(1024);
  bool started = false;

  template <class Self>
  void operator()(Self& self, error_code ec = {}, std::size_t = 0) {
    tcp::socket& tcp_socket = socket.next_layer();
    if (!started) {
      started = true;
      socket.about_to_wait(false);
      error_code ignored;
      tcp_socket.shutdown(net::socket_base::shutdown_send, ignored);
      socket.arm_closing_timer();
    }
    if (!ec) {
      tcp_socket.async_read_some(net::buffer(discard.get(), 1024), std::move(self));
      return;
    }
    socket.disarm_closing_timer();
    socket.close();
    // The stream then reports why it closed.
    self.complete(error_code{});
  }
};

// The protocol implementation's teardown for RelaySocket.
template <class Handler>
void async_teardown(boost::beast::role_type, RelaySocket& socket, Handler&& handler) {
  net::async_compose<Handler, void(error_code)>(LingeringClose{socket}, handler, socket.next_layer());
}

}  // namespace tavrel::websocket
