#include "websocket/connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/ioctl.h>
#include <utility>

#include "report/report.hpp"
#include "websocket/fan_out.hpp"
#include "websocket/outgoing.hpp"
#include "websocket/wire.hpp"

namespace tavrel::websocket {
namespace {

namespace beast = boost::beast;

// Socket reads (of at most the protocol implementation's read buffer, about
// 1.5 KiB) that a reader takes before it sends the texts it queued.
constexpr int kReadsBeforeSending = 8;

// A read buffer that held a big message is given back rather than kept for
// the rest of the connection's life.
constexpr std::size_t kKeptReadBufferBytes = 64 * 1024;

// The connection's set-up and its reader. All its handlers run on the
// socket's strand: the reader is always reading, and the protocol
// implementation's own writes start there. Its texts are written by its
// Outgoing from whichever thread finds them queued.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<PeerRegistry> registry, std::shared_ptr<ConnectionCounter> counter)
      : outgoing_(std::make_shared<Outgoing>(std::make_shared<tcp::socket>(std::move(socket)))),
        ws_(outgoing_->socket(), outgoing_->wire()),
        registry_(std::move(registry)),
        counter_(std::move(counter)) {}

  void start() {
    net::post(outgoing_->socket()->get_executor(), [self = shared_from_this()] { self->accept_handshake(); });
  }

 private:
  void accept_handshake() {
    error_code ignored;
    beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true), ignored);
    ws_.read_message_max(kMaxMessageBytes);
    ws_.async_accept([self = shared_from_this()](error_code ec) { self->on_handshake(ec); });
  }

  void on_handshake(error_code ec) {
    if (ec) {
      report_err("WebSocket upgrade failed: " + ec.message());
      error_code ignored;
      beast::get_lowest_layer(ws_).close(ignored);
      return;
    }
    // Our handlers, the hook's only callers, hold the connection.
    ws_.next_layer().before_wait([this](bool reading) {
      if (!reading || !more_arrived()) send_unsent();
    });
    outgoing_->start();
    // Our handle may be the counter's last one (the accept loop has ended):
    // it must outlive the guard that unlocks the counter's mutex.
    const std::shared_ptr<ConnectionCounter> counter = std::move(counter_);
    {
      // Under the counter's lock ids follow registration order, and the
      // connection's tasks start before the next one registers.
      std::lock_guard lock(counter->mutex);
      id_ = counter->next++;
      registry_->insert(id_, outgoing_);
      relay_reader();
    }
  }

  void relay_reader() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(error_code ec) {
    if (ec) {
      send_unsent();
      // Any end of the incoming stream unregisters; what is already queued
      // is still written (and fails quietly on a dead connection).
      registry_->remove(id_);
      registry_.reset();
      return;
    }
    if (ws_.got_text()) broadcast_text(*registry_, make_text(buffer_.data()), unsent_);
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kKeptReadBufferBytes) buffer_.shrink_to_fit();
    relay_reader();
  }

  // With texts queued and not yet sent, whether more bytes have already
  // arrived: then they are read first, a few reads at most, so that a burst
  // goes out in few writes and a client that never pauses holds nobody up.
  bool more_arrived() {
    if (unsent_.empty() || ++reads_before_sending_ >= kReadsBeforeSending) return false;
    int available = 0;
    return ::ioctl(beast::get_lowest_layer(ws_).native_handle(), FIONREAD, &available) == 0 && available > 0;
  }

  // The clients that this reader's broadcasts found with nobody writing:
  // they are sent to once the reader has taken all it has received.
  void send_unsent() {
    reads_before_sending_ = 0;
    if (unsent_.empty() || !registry_) return;
    Peers peers;
    peers.swap(unsent_);
    run_writers(*registry_, std::move(peers));
  }

  const std::shared_ptr<Outgoing> outgoing_;
  beast::websocket::stream<RelaySocket> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<PeerRegistry> registry_;
  std::shared_ptr<ConnectionCounter> counter_;
  ConnectionId id_ = 0;

  // Only the reader, on the strand, uses them.
  Peers unsent_;
  int reads_before_sending_ = 0;
};

}  // namespace

void handle_connection(tcp::socket socket, std::shared_ptr<PeerRegistry> registry,
                       std::shared_ptr<ConnectionCounter> counter) {
  std::make_shared<Connection>(std::move(socket), std::move(registry), std::move(counter))->start();
}

}  // namespace tavrel::websocket
