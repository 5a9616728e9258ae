#include "websocket/relay.hpp"

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrel::websocket {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

// One relayed text as server frames (unmasked, so the same bytes for every
// client), built once per broadcast and shared by every queue it was pushed
// onto.
struct Frames {
  std::string bytes;
  std::size_t text_size = 0;  // what the queued-bytes bound counts
};
using Text = std::shared_ptr<const Frames>;

// Large texts go out in frames of at most this size; small ones in one.
constexpr std::size_t kMaxFrameBytes = 64 * 1024;

void append_frame(std::string& out, bool first, bool fin, const char* data, std::size_t size) {
  out.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (first ? 0x01 : 0x00)));
  if (size < 126) {
    out.push_back(static_cast<char>(size));
  } else if (size <= 0xffff) {
    out.push_back(static_cast<char>(126));
    for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>(static_cast<std::uint64_t>(size) >> shift));
  }
  out.append(data, size);
}

Text make_text(net::const_buffer payload) {
  const char* data = static_cast<const char*>(payload.data());
  std::size_t rest = payload.size();
  auto frames = std::make_shared<Frames>();
  frames->text_size = rest;
  frames->bytes.reserve(rest + 10 * (rest / kMaxFrameBytes + 1));
  bool first = true;
  do {
    const std::size_t size = std::min(rest, kMaxFrameBytes);
    rest -= size;
    append_frame(frames->bytes, first, rest == 0, data, size);
    data += size;
    first = false;
  } while (rest > 0);
  return frames;
}

// Texts that one socket write of a connection takes at most.
constexpr std::size_t kBatchTexts = 64;

// Connections whose texts one thread writes for a broadcast before other
// threads help, one more for each as many again: a handful of clients costs
// no thread hand-off.
constexpr std::size_t kSendsPerThread = 16;

// Socket reads (of at most the protocol implementation's read buffer, about
// 1.5 KiB) that a reader takes before it sends the texts it queued.
constexpr int kReadsBeforeSending = 8;

// A read buffer that held a big message is given back rather than kept for
// the rest of the connection's life.
constexpr std::size_t kKeptReadBufferBytes = 64 * 1024;

// After a close, or a protocol error that fails the connection, the stream
// waits for the client to end its side of the TCP connection before the
// read completes. A client that never does must not stay registered (with
// its writer blocked) for ever.
constexpr auto kClosingTimeout = std::chrono::seconds(3);

// Writes one whole line to fd 1 or 2. The host may run with no console: a
// closed descriptor or a pipe nobody reads must neither fail nor raise
// SIGPIPE, so the signal is held back on this thread and swallowed.
void write_line(int fd, std::string line) {
  line.push_back('\n');
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  bool broken_pipe = false;
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      broken_pipe = n < 0 && errno == EPIPE;
      break;
    }
  }
  if (broken_pipe && !was_pending) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Processes the host starts (web views, a browser) must not inherit the
// listener or a client's socket: they would hold the port after we exit.
template <class Socket>
void close_on_exec(Socket& socket) {
  const int fd = socket.native_handle();
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Every referee device and window holds a descriptor; the usual soft limit
// of 1024 is far below what the hard limit allows.
void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Who writes on a connection's socket. Texts go out as ready-made frames,
// written straight from whichever thread queued them (no hop to another
// thread while the socket takes them), while the protocol implementation
// writes its own frames (the handshake's answer, pong, close) on the
// connection's strand. One writes at a time, never in the middle of the
// other's frame, and no text follows a close.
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
// send call on it to have that done once it returns.
void close_socket(tcp::socket& socket, Wire& wire, bool reset) {
  {
    std::lock_guard lock(wire.mutex);
    wire.closing = true;
    wire.drop_queue();
    if (wire.owner == Wire::Owner::texts_now) {
      wire.close_pending = true;
      wire.reset_on_close = wire.reset_on_close || reset;
      return;
    }
  }
  error_code ignored;
  // Reset rather than leave the kernel holding unsent bytes.
  if (reset) socket.set_option(net::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

// The TCP connection under a client's WebSocket stream: a plain socket,
// except that the protocol implementation's writes pass the wire's gate and
// its closing (async_teardown below) is bounded in time.
class RelaySocket {
 public:
  using executor_type = net::any_io_executor;

  RelaySocket(tcp::socket socket, std::shared_ptr<Wire> wire)
      : socket_(std::make_shared<tcp::socket>(std::move(socket))),
        closing_timer_(socket_->get_executor()),
        wire_(std::move(wire)) {}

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
      auto held = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
      wire_->held_protocol_write = [this, buffers, held] {
        std::unique_lock relock(wire_->mutex);
        start_protocol_write(relock, buffers, std::move(*held));
      };
      return;
    }
    start_protocol_write(lock, buffers, std::forward<Handler>(handler));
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
  void arm_closing_timer() {
    closing_timer_.expires_after(kClosingTimeout);
    closing_timer_.async_wait([socket = std::weak_ptr<tcp::socket>(socket_), wire = wire_](error_code ec) {
      if (ec) return;
      if (auto alive = socket.lock()) close_socket(*alive, *wire, false);
    });
  }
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
  void start_protocol_write(std::unique_lock<std::mutex>& lock, const Buffers& buffers, Handler&& handler) {
    if (!wire_->framing) {
      lock.unlock();
      socket_->async_write_some(buffers, std::forward<Handler>(handler));
      return;
    }
    wire_->owner = Wire::Owner::protocol;
    if (wire_->protocol_frame_left == 0) follow_frame(buffers);
    ++wire_->protocol_writes;
    lock.unlock();
    socket_->async_write_some(buffers, ProtocolWriteDone<std::decay_t<Handler>>{wire_, socket_->get_executor(),
                                                                                std::forward<Handler>(handler)});
  }

  // The start of one of the protocol implementation's frames (unmasked, as
  // a server's are): how long it is, and whether it closes the connection.
  template <class Buffers>
  void follow_frame(const Buffers& buffers) {
    unsigned char head[10] = {};
    const std::size_t got = net::buffer_copy(net::buffer(head), buffers);
    if (got < 2) return;
    std::size_t header = 2;
    std::uint64_t length = head[1] & 0x7f;
    if (length == 126 && got >= 4) {
      header = 4;
      length = (std::uint64_t{head[2]} << 8) | head[3];
    } else if (length == 127 && got >= 10) {
      header = 10;
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | head[i];
    }
    wire_->protocol_frame_left = header + static_cast<std::size_t>(length);
    if ((head[0] & 0x0f) == 0x8) {
      wire_->closing = true;
      wire_->drop_queue();
    }
  }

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

// Found by the protocol implementation through argument-dependent lookup.
template <class Handler>
void async_teardown(beast::role_type, RelaySocket& socket, Handler&& handler) {
  net::async_compose<Handler, void(error_code)>(LingeringClose{socket}, handler, socket.next_layer());
}

struct ConnectionCounter {
  std::mutex mutex;
  ConnectionId next = 0;
};

class Connection;
class PeerRegistry;
using Peers = std::vector<std::shared_ptr<Connection>>;
void broadcast_text(PeerRegistry& registry, const Text& text, Peers& unsent);
void send_texts_to(PeerRegistry& registry, Peers peers);

class PeerRegistry {
 public:
  PeerRegistry(net::io_context::executor_type executor, std::function<void(const RelayEvent&)> observer)
      : executor_(executor), observer_(std::move(observer)) {}

  void insert(ConnectionId id, std::weak_ptr<Connection> peer) {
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

  void notify(const RelayEvent& event) const {
    if (observer_) observer_(event);
  }

 private:
  friend void broadcast_text(PeerRegistry& registry, const Text& text, Peers& unsent);
  friend void send_texts_to(PeerRegistry& registry, Peers peers);

  // The runtime, for the parts of a big broadcast.
  net::io_context::executor_type executor_;
  std::function<void(const RelayEvent&)> observer_;
  std::mutex mutex_;
  std::unordered_map<ConnectionId, std::weak_ptr<Connection>> peers_;
};

// One client connection. Its socket runs on a strand of its own, which all
// its handlers share: the reader is always reading, and the protocol
// implementation's own writes start there. Texts are written by whichever
// thread finds them queued and the socket free (see Wire).
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<PeerRegistry> registry, std::shared_ptr<ConnectionCounter> counter)
      : strand_(socket.get_executor()),
        wire_(std::make_shared<Wire>()),
        ws_(std::move(socket), wire_),
        registry_(std::move(registry)),
        counter_(std::move(counter)) {}

  void handle_connection() {
    net::post(strand_, [self = shared_from_this()] { self->accept_handshake(); });
  }

  enum class Pushed { queued, writer_idle, over_bound };

  // Queues a text for this client without waiting on the network. When
  // nobody writes on the socket and no other reader has promised to, the
  // caller sends (`send_texts`) once it has let go of the registry's lock,
  // at the latest before its reader waits for the network again. Over the
  // bound nothing is queued.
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

  // Writes what is queued straight to the socket on the calling thread,
  // unless someone else writes on it (who then sends it); what the socket
  // cannot take at once goes on from the strand when it can.
  void send_texts() {
    std::unique_lock lock(wire_->mutex);
    wire_->send_promised = false;
    if (wire_->owner != Wire::Owner::none || !wire_->framing) return;
    wire_->owner = Wire::Owner::texts_now;
    drain(lock);
  }

  // Called once its registry entry is gone: drops what waits for it and
  // closes the socket at once, which ends its pending read and write.
  void cut_off() {
    {
      std::lock_guard lock(wire_->mutex);
      wire_->closing = true;
      wire_->drop_queue();
    }
    net::post(strand_, [self = shared_from_this()] { self->ws_.next_layer().close(true); });
  }

  ConnectionId id() const { return id_; }

 private:
  void accept_handshake() {
    error_code ignored;
    beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true), ignored);
    ws_.read_message_max(kMaxMessageBytes);
    ws_.async_accept([self = shared_from_this()](error_code ec) { self->on_handshake(ec); });
  }

  void on_handshake(error_code ec) {
    if (ec) {
      write_line(STDERR_FILENO, "WebSocket upgrade failed: " + ec.message());
      error_code ignored;
      beast::get_lowest_layer(ws_).close(ignored);
      return;
    }
    fd_ = beast::get_lowest_layer(ws_).native_handle();
    // Our handlers, the hook's only callers, hold the connection.
    ws_.next_layer().before_wait([this](bool reading) {
      if (!reading || !more_arrived()) send_unsent();
    });
    {
      std::lock_guard lock(wire_->mutex);
      wire_->framing = true;
      wire_->resume_texts = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->send_texts();
      };
    }
    // Our handle may be the counter's last one (the accept loop has ended):
    // it must outlive the guard that unlocks the counter's mutex.
    const std::shared_ptr<ConnectionCounter> counter = std::move(counter_);
    {
      // Under the counter's lock ids follow registration order, and the
      // connection's tasks start before the next one registers.
      std::lock_guard lock(counter->mutex);
      id_ = counter->next++;
      registry_->insert(id_, weak_from_this());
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
    return ::ioctl(fd_, FIONREAD, &available) == 0 && available > 0;
  }

  // The clients that this reader's broadcasts found with nobody writing:
  // they are sent to once the reader has taken all it has received.
  void send_unsent() {
    reads_before_sending_ = 0;
    if (unsent_.empty() || !registry_) return;
    Peers peers;
    peers.swap(unsent_);
    send_texts_to(*registry_, std::move(peers));
  }

  // With the wire ours (texts_now) and its lock held: writes batches until
  // the queue is empty or the socket would block.
  void drain(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (wire_->closing) wire_->drop_queue();
      // A pong or a close waiting goes before the next batch.
      if (wire_->queue.empty() || wire_->held_protocol_write) break;
      while (!wire_->queue.empty() && batch_.size() < kBatchTexts) {
        // Being written now: no longer counted against the bound.
        wire_->queued_bytes -= wire_->queue.front()->text_size;
        batch_.push_back(std::move(wire_->queue.front()));
        wire_->queue.pop_front();
      }
      batch_sent_ = 0;
      lock.unlock();
      const bool done = write_now();
      lock.lock();
      if (!done && !wire_->closing) {
        wire_->owner = Wire::Owner::texts_waiting;
        lock.unlock();
        net::post(strand_, [self = shared_from_this()] { self->write_rest(); });
        return;
      }
      batch_.clear();
    }
    let_go(lock);
  }

  // True once the batch is written, or failed (then it is dropped for this
  // client only); false when the socket takes no more for now.
  bool write_now() {
    iovec parts[kBatchTexts];
    for (;;) {
      std::size_t count = 0;
      std::size_t skip = batch_sent_;
      for (const Text& text : batch_) {
        const std::string& bytes = text->bytes;
        if (skip >= bytes.size()) {
          skip -= bytes.size();
          continue;
        }
        parts[count++] = {const_cast<char*>(bytes.data()) + skip, bytes.size() - skip};
        skip = 0;
      }
      if (count == 0) return true;
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = count;
      const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        batch_sent_ += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
      }
    }
  }

  // On the strand: the rest of the batch, once the socket takes it.
  void write_rest() {
    std::vector<net::const_buffer> rest;
    std::size_t skip = batch_sent_;
    for (const Text& text : batch_) {
      const std::string& bytes = text->bytes;
      if (skip >= bytes.size()) {
        skip -= bytes.size();
        continue;
      }
      rest.emplace_back(bytes.data() + skip, bytes.size() - skip);
      skip = 0;
    }
    net::async_write(beast::get_lowest_layer(ws_), std::move(rest),
                     [self = shared_from_this()](error_code, std::size_t) {
                       // A failed send drops these texts for this client only.
                       self->batch_.clear();
                       std::unique_lock lock(self->wire_->mutex);
                       self->wire_->owner = Wire::Owner::texts_now;
                       self->drain(lock);
                     });
  }

  // Gives the wire back, to a protocol write held meanwhile if there is one,
  // and closes the socket if that was asked while we were writing.
  void let_go(std::unique_lock<std::mutex>& lock) {
    std::function<void()> held = std::move(wire_->held_protocol_write);
    wire_->held_protocol_write = nullptr;
    wire_->owner = held ? Wire::Owner::protocol : Wire::Owner::none;
    const bool close = std::exchange(wire_->close_pending, false);
    const bool reset = wire_->reset_on_close;
    lock.unlock();
    if (held) net::post(strand_, [self = shared_from_this(), held = std::move(held)] { held(); });
    if (close) {
      net::post(strand_, [self = shared_from_this(), reset] { self->ws_.next_layer().close(reset); });
    }
  }

  // The socket's executor: the connection's strand.
  net::any_io_executor strand_;
  std::shared_ptr<Wire> wire_;
  ws::stream<RelaySocket> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<PeerRegistry> registry_;
  std::shared_ptr<ConnectionCounter> counter_;
  ConnectionId id_ = 0;
  // Set before the connection is registered, read by any thread that sends.
  int fd_ = -1;

  // Taken off the queue and being written: only the wire's owner uses them.
  std::vector<Text> batch_;
  std::size_t batch_sent_ = 0;

  // Only the reader, on the strand, uses them.
  Peers unsent_;
  int reads_before_sending_ = 0;
};

// Every push happens under the registry's lock, so all clients receive the
// broadcasts in one common order. The clients to which the caller must send
// are added to `unsent`.
void broadcast_text(PeerRegistry& registry, const Text& text, Peers& unsent) {
  Peers over_bound;
  {
    std::lock_guard lock(registry.mutex_);
    for (auto it = registry.peers_.begin(); it != registry.peers_.end();) {
      std::shared_ptr<Connection> peer = it->second.lock();
      const Connection::Pushed pushed = peer ? peer->push(text) : Connection::Pushed::queued;
      if (pushed == Connection::Pushed::over_bound) {
        over_bound.push_back(std::move(peer));
        it = registry.peers_.erase(it);
        continue;
      }
      if (pushed == Connection::Pushed::writer_idle) unsent.push_back(std::move(peer));
      ++it;
    }
  }
  for (const auto& peer : over_bound) {
    peer->cut_off();
    write_line(STDERR_FILENO, "WebSocket client " + std::to_string(peer->id()) + " cut off: more than " +
                                  std::to_string(kMaxQueuedBytes) + " bytes queued");
    registry.notify({RelayEvent::Kind::unregistered, peer->id()});
  }
}

// The clients of one broadcast that still wait for a thread to send to
// them. Whoever is running takes the next one, so a helper that is slow to
// be woken holds up none but the client it took, if any. Waking a thread
// costs the waker tens of microseconds here: each thread that joins wakes
// at most two more, so that the wake-ups are spread over the threads
// instead of all delaying the first one's sends.
class FanOut : public std::enable_shared_from_this<FanOut> {
 public:
  FanOut(Peers peers, net::io_context::executor_type executor, std::size_t helpers)
      : peers_(std::move(peers)), executor_(executor), helpers_(helpers) {}

  void join() {
    for (int i = 0; i < 2; ++i) {
      if (posted_.fetch_add(1) >= helpers_ || next_.load() >= peers_.size()) break;
      net::post(executor_, [self = shared_from_this()] { self->join(); });
    }
    for (std::size_t i = next_.fetch_add(1); i < peers_.size(); i = next_.fetch_add(1)) peers_[i]->send_texts();
  }

 private:
  const Peers peers_;
  const net::io_context::executor_type executor_;
  const std::size_t helpers_;
  std::atomic<std::size_t> posted_{0};
  std::atomic<std::size_t> next_{0};
};

// Written from this thread while the sockets take them; a big fan-out is
// shared with other workers of the runtime, up to one helper for every
// kSendsPerThread clients beyond the first, each taking clients from the
// common list until none are left.
void send_texts_to(PeerRegistry& registry, Peers peers) {
  if (peers.size() <= kSendsPerThread) {
    for (const auto& peer : peers) peer->send_texts();
    return;
  }
  static const std::size_t most_helpers = std::max(1u, std::thread::hardware_concurrency()) - 1;
  const std::size_t helpers = std::min((peers.size() - 1) / kSendsPerThread, std::max<std::size_t>(1, most_helpers));
  std::make_shared<FanOut>(std::move(peers), registry.executor_, helpers)->join();
}

enum class AcceptFailure { transient, exhausted, fatal };

AcceptFailure classify(const error_code& ec) {
  namespace errc = boost::system::errc;
  if (ec == net::error::operation_aborted || ec == errc::bad_file_descriptor || ec == errc::not_a_socket ||
      ec == errc::invalid_argument || ec == errc::bad_address) {
    return AcceptFailure::fatal;
  }
  if (ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system || ec == errc::no_buffer_space ||
      ec == errc::not_enough_memory) {
    return AcceptFailure::exhausted;
  }
  // Errors of the one connection being accepted (ECONNABORTED, EPROTO,
  // network errors passed on by the kernel): the listener is fine.
  return AcceptFailure::transient;
}

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(net::io_context& io, tcp::acceptor acceptor, std::shared_ptr<PeerRegistry> registry)
      : io_(io),
        acceptor_(std::move(acceptor)),
        backoff_(io),
        registry_(std::move(registry)),
        counter_(std::make_shared<ConnectionCounter>()) {}

  void accept() {
    acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](error_code ec, tcp::socket socket) {
      self->on_accept(ec, std::move(socket));
    });
  }

 private:
  void on_accept(error_code ec, tcp::socket socket) {
    if (!ec) {
      exhausted_ = false;
      close_on_exec(socket);
      std::make_shared<Connection>(std::move(socket), registry_, counter_)->handle_connection();
      accept();
      return;
    }
    const AcceptFailure failure = classify(ec);
    if (failure == AcceptFailure::fatal) {
      // Only a listener that no longer exists ends the loop.
      if (ec != net::error::operation_aborted) {
        write_line(STDERR_FILENO, "WebSocket server stopped accepting: " + ec.message());
      }
      return;
    }
    if (failure == AcceptFailure::transient) {
      write_line(STDERR_FILENO, "WebSocket accept failed: " + ec.message());
      accept();
      return;
    }
    // Retried every back-off until descriptors are free again: one line for
    // the whole episode.
    if (!exhausted_) write_line(STDERR_FILENO, "WebSocket accept failed: " + ec.message());
    exhausted_ = true;
    backoff_.expires_after(std::chrono::milliseconds(kAcceptBackoffMillis));
    backoff_.async_wait([self = shared_from_this()](error_code wait_ec) {
      if (!wait_ec) self->accept();
    });
  }

  net::io_context& io_;
  tcp::acceptor acceptor_;
  net::steady_timer backoff_;
  // Accepting fails for want of descriptors or buffers; only the accept
  // handler, one at a time, touches it.
  bool exhausted_ = false;
  std::shared_ptr<PeerRegistry> registry_;
  std::shared_ptr<ConnectionCounter> counter_;
};

}  // namespace

void run_relay_server(net::io_context& io, RelayOptions options) {
  raise_open_file_limit();
  auto registry = std::make_shared<PeerRegistry>(io.get_executor(), std::move(options.observer));

  error_code ec;
  const net::ip::address_v4 address = net::ip::make_address_v4(options.address, ec);
  tcp::acceptor acceptor(io);
  if (!ec) acceptor.open(tcp::v4(), ec);
  if (!ec) close_on_exec(acceptor);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(address, options.port), ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (ec) {
    write_line(STDERR_FILENO, "Failed to bind: " + ec.message());
    return;
  }
  write_line(STDOUT_FILENO, "WebSocket server running on ws://127.0.0.1:" + std::to_string(options.port));
  std::make_shared<Server>(io, std::move(acceptor), std::move(registry))->accept();
}

}  // namespace tavrel::websocket
