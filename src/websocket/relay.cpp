#include "websocket/relay.hpp"

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <ctime>
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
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

// One relayed text as a whole server frame (FIN, text opcode, length, the
// unmasked payload), built once and shared by every queue it was pushed onto.
struct TextFrames {
  std::string bytes;
  // What the queued-bytes bound counts.
  std::size_t text_size;
};
using Text = std::shared_ptr<const TextFrames>;

// Large texts go out in frames of at most this size, as the protocol
// implementation's writes did; clients need not take huge single frames.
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

Text make_text_frame(net::const_buffer payload) {
  const char* data = static_cast<const char*>(payload.data());
  std::size_t rest = payload.size();
  std::string frames;
  frames.reserve(rest + 4 * (rest / kMaxFrameBytes + 1));
  bool first = true;
  do {
    const std::size_t size = std::min(rest, kMaxFrameBytes);
    rest -= size;
    append_frame(frames, first, rest == 0, data, size);
    data += size;
    first = false;
  } while (rest > 0);
  return std::make_shared<const TextFrames>(TextFrames{std::move(frames), payload.size()});
}

// Texts that one write of a writer takes at most.
constexpr std::size_t kBatchTexts = 64;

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

// Texts go out as ready-made frames straight on the TCP socket, while the
// protocol implementation writes its own control frames (pong, close) on the
// same socket. Neither may start while the other has a frame half-written.
// All of it runs on the connection's strand.
struct WriteGate {
  int protocol_writes = 0;
  bool texts_writing = false;
  // A control frame write held back until the texts' write is done.
  std::function<void()> held_protocol_write;
  // The writer, waiting for a control frame write to finish.
  std::function<void()> texts_waiting;
};

// The TCP connection under a client's WebSocket stream: a plain socket,
// except that its closing (async_teardown below) is bounded in time and its
// writes pass the gate above.
class RelaySocket {
 public:
  using executor_type = net::any_io_executor;

  explicit RelaySocket(tcp::socket socket)
      : socket_(std::make_shared<tcp::socket>(std::move(socket))),
        closing_timer_(socket_->get_executor()),
        gate_(std::make_shared<WriteGate>()) {}

  WriteGate& gate() noexcept { return *gate_; }

  executor_type get_executor() noexcept { return socket_->get_executor(); }
  tcp::socket& next_layer() noexcept { return *socket_; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return socket_->async_read_some(buffers, std::forward<Handler>(handler));
  }
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (gate_->texts_writing) {
      auto held = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
      gate_->held_protocol_write = [this, buffers, held] {
        start_protocol_write(buffers, std::move(*held));
      };
      return;
    }
    start_protocol_write(buffers, std::forward<Handler>(handler));
  }

  // Closes the socket if the client has not ended its side in time.
  void arm_closing_timer() {
    closing_timer_.expires_after(kClosingTimeout);
    closing_timer_.async_wait([socket = std::weak_ptr<tcp::socket>(socket_)](error_code ec) {
      if (ec) return;
      if (auto alive = socket.lock()) {
        error_code ignored;
        alive->close(ignored);
      }
    });
  }
  void disarm_closing_timer() { closing_timer_.cancel(); }

 private:
  template <class Handler>
  struct ProtocolWriteDone {
    std::shared_ptr<WriteGate> gate;
    net::any_io_executor fallback;
    Handler handler;

    using executor_type = net::associated_executor_t<Handler, net::any_io_executor>;
    executor_type get_executor() const noexcept {
      return net::get_associated_executor(handler, fallback);
    }
    using allocator_type = net::associated_allocator_t<Handler>;
    allocator_type get_allocator() const noexcept { return net::get_associated_allocator(handler); }

    void operator()(error_code ec, std::size_t n) {
      // The handler may go on with the same frame; the gate stays shut then.
      std::shared_ptr<WriteGate> held_gate = std::move(gate);
      --held_gate->protocol_writes;
      std::move(handler)(ec, n);
      if (held_gate->protocol_writes == 0 && held_gate->texts_waiting) {
        auto resume = std::move(held_gate->texts_waiting);
        held_gate->texts_waiting = nullptr;
        resume();
      }
    }
  };

  template <class Buffers, class Handler>
  void start_protocol_write(const Buffers& buffers, Handler&& handler) {
    ++gate_->protocol_writes;
    socket_->async_write_some(
        buffers, ProtocolWriteDone<std::decay_t<Handler>>{gate_, socket_->get_executor(),
                                                          std::forward<Handler>(handler)});
  }

  std::shared_ptr<tcp::socket> socket_;
  net::steady_timer closing_timer_;
  std::shared_ptr<WriteGate> gate_;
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
      error_code ignored;
      tcp_socket.shutdown(net::socket_base::shutdown_send, ignored);
      socket.arm_closing_timer();
    }
    if (!ec) {
      tcp_socket.async_read_some(net::buffer(discard.get(), 1024), std::move(self));
      return;
    }
    socket.disarm_closing_timer();
    error_code ignored;
    tcp_socket.close(ignored);
    // The stream then reports why it closed.
    self.complete(error_code{});
  }
};

// Found by the protocol implementation through argument-dependent lookup.
template <class Handler>
void async_teardown(beast::role_type, RelaySocket& socket, Handler&& handler) {
  net::async_compose<Handler, void(error_code)>(LingeringClose{socket}, handler,
                                                socket.next_layer());
}

struct ConnectionCounter {
  std::mutex mutex;
  ConnectionId next = 0;
};

class Connection;
class PeerRegistry;
void broadcast_text(PeerRegistry& registry, const Text& text);

class PeerRegistry {
 public:
  explicit PeerRegistry(std::function<void(const RelayEvent&)> observer)
      : observer_(std::move(observer)) {}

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
  friend void broadcast_text(PeerRegistry& registry, const Text& text);

  std::function<void(const RelayEvent&)> observer_;
  std::mutex mutex_;
  std::unordered_map<ConnectionId, std::weak_ptr<Connection>> peers_;
};

// One client connection. Its socket runs on a strand of its own, which all
// its handlers share, so that exactly one read and at most one write are in
// flight on the stream at any time: the reader is always reading, the writer
// writes whenever its queue holds texts.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<PeerRegistry> registry,
             std::shared_ptr<ConnectionCounter> counter)
      : strand_(socket.get_executor()),
        ws_(std::move(socket)),
        registry_(std::move(registry)),
        counter_(std::move(counter)) {}

  void handle_connection() {
    net::post(strand_, [self = shared_from_this()] { self->accept_handshake(); });
  }

  enum class Pushed { queued, writer_idle, over_bound };

  // Queues a text for this client without waiting on the network. When the
  // writer is idle the caller starts it (`start_writer`) once it has let go
  // of the registry's lock. Over the bound nothing is queued.
  Pushed push(const Text& text) {
    std::lock_guard lock(queue_mutex_);
    if (queued_bytes_ + text->text_size > kMaxQueuedBytes) return Pushed::over_bound;
    queue_.push_back(text);
    queued_bytes_ += text->text_size;
    if (writing_) return Pushed::queued;
    writing_ = true;
    return Pushed::writer_idle;
  }

  // Each writer runs on its own connection's strand, so a broadcast's writes
  // spread over the runtime's threads.
  void start_writer() {
    net::post(strand_, [self = shared_from_this()] { self->relay_writer(); });
  }

  // Called once its registry entry is gone: drops what waits for it and
  // closes the socket at once, which ends its pending read and write.
  void cut_off() {
    {
      std::lock_guard lock(queue_mutex_);
      for (const Text& text : queue_) queued_bytes_ -= text->text_size;
      queue_.clear();
      queue_.shrink_to_fit();
    }
    net::post(strand_, [self = shared_from_this()] {
      error_code ignored;
      auto& socket = beast::get_lowest_layer(self->ws_);
      // Reset rather than leave the kernel holding unsent bytes.
      socket.set_option(net::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
    });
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
    // Under the counter's lock ids follow registration order, and the
    // connection's tasks start before the next one registers.
    std::lock_guard lock(counter_->mutex);
    id_ = counter_->next++;
    registry_->insert(id_, weak_from_this());
    relay_reader();
    counter_.reset();
  }

  void relay_reader() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(error_code ec) {
    if (ec) {
      // Any end of the incoming stream unregisters; what is already queued
      // is still written (and fails quietly on a dead connection).
      registry_->remove(id_);
      registry_.reset();
      return;
    }
    if (ws_.got_text()) {
      broadcast_text(*registry_, make_text_frame(buffer_.data()));
    }
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kKeptReadBufferBytes) buffer_.shrink_to_fit();
    relay_reader();
  }

  // Writes whatever is queued, up to kBatchTexts frames in one go.
  void relay_writer() {
    WriteGate& gate = ws_.next_layer().gate();
    for (;;) {
      if (batch_.empty()) {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty()) {
          writing_ = false;
          return;
        }
        while (!queue_.empty() && batch_.size() < kBatchTexts) {
          batch_.push_back(std::move(queue_.front()));
          queue_.pop_front();
        }
      }
      // After a close, or while failing the connection, no text may follow.
      if (!ws_.is_open()) {
        finish_batch();
        continue;
      }
      if (gate.protocol_writes > 0) {
        gate.texts_waiting = [self = shared_from_this()] { self->relay_writer(); };
        return;
      }
      std::vector<net::const_buffer> buffers;
      buffers.reserve(batch_.size());
      for (const Text& text : batch_) buffers.emplace_back(net::buffer(text->bytes));
      tcp::socket& socket = beast::get_lowest_layer(ws_);
      gate.texts_writing = true;
      net::async_write(socket, std::move(buffers), [self = shared_from_this()](error_code, std::size_t) {
        // A failed send drops these texts for this client only.
        WriteGate& done_gate = self->ws_.next_layer().gate();
        done_gate.texts_writing = false;
        self->finish_batch();
        if (done_gate.held_protocol_write) {
          auto start = std::move(done_gate.held_protocol_write);
          done_gate.held_protocol_write = nullptr;
          start();
        }
        self->relay_writer();
      });
      return;
    }
  }

  void finish_batch() {
    std::size_t bytes = 0;
    for (const Text& text : batch_) bytes += text->text_size;
    batch_.clear();
    std::lock_guard lock(queue_mutex_);
    queued_bytes_ -= bytes;
  }

  // The socket's executor: the connection's strand.
  net::any_io_executor strand_;
  ws::stream<RelaySocket> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<PeerRegistry> registry_;
  std::shared_ptr<ConnectionCounter> counter_;
  ConnectionId id_ = 0;

  std::mutex queue_mutex_;
  std::deque<Text> queue_;
  // Taken off the queue and being written; only the writer touches it.
  std::vector<Text> batch_;
  // Includes the text being written.
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
};

// Every push happens under the registry's lock, so all clients receive the
// broadcasts in one common order.
void broadcast_text(PeerRegistry& registry, const Text& text) {
  std::vector<std::shared_ptr<Connection>> idle_writers;
  std::vector<std::shared_ptr<Connection>> over_bound;
  {
    std::lock_guard lock(registry.mutex_);
    idle_writers.reserve(registry.peers_.size());
    for (auto it = registry.peers_.begin(); it != registry.peers_.end();) {
      std::shared_ptr<Connection> peer = it->second.lock();
      const Connection::Pushed pushed = peer ? peer->push(text) : Connection::Pushed::queued;
      if (pushed == Connection::Pushed::over_bound) {
        over_bound.push_back(std::move(peer));
        it = registry.peers_.erase(it);
        continue;
      }
      if (pushed == Connection::Pushed::writer_idle) idle_writers.push_back(std::move(peer));
      ++it;
    }
  }
  for (const auto& peer : idle_writers) peer->start_writer();
  for (const auto& peer : over_bound) {
    peer->cut_off();
    write_line(STDERR_FILENO, "WebSocket client " + std::to_string(peer->id()) +
                                  " cut off: more than " + std::to_string(kMaxQueuedBytes) +
                                  " bytes queued");
    registry.notify({RelayEvent::Kind::unregistered, peer->id()});
  }
}

enum class AcceptFailure { transient, exhausted, fatal };

AcceptFailure classify(const error_code& ec) {
  namespace errc = boost::system::errc;
  if (ec == net::error::operation_aborted || ec == errc::bad_file_descriptor ||
      ec == errc::not_a_socket || ec == errc::invalid_argument || ec == errc::bad_address) {
    return AcceptFailure::fatal;
  }
  if (ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
      ec == errc::no_buffer_space || ec == errc::not_enough_memory) {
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
    acceptor_.async_accept(net::make_strand(io_),
                           [self = shared_from_this()](error_code ec, tcp::socket socket) {
                             self->on_accept(ec, std::move(socket));
                           });
  }

 private:
  void on_accept(error_code ec, tcp::socket socket) {
    if (!ec) {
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
    write_line(STDERR_FILENO, "WebSocket accept failed: " + ec.message());
    if (failure == AcceptFailure::transient) {
      accept();
      return;
    }
    backoff_.expires_after(std::chrono::milliseconds(kAcceptBackoffMillis));
    backoff_.async_wait([self = shared_from_this()](error_code wait_ec) {
      if (!wait_ec) self->accept();
    });
  }

  net::io_context& io_;
  tcp::acceptor acceptor_;
  net::steady_timer backoff_;
  std::shared_ptr<PeerRegistry> registry_;
  std::shared_ptr<ConnectionCounter> counter_;
};

}  // namespace

void run_relay_server(net::io_context& io, RelayOptions options) {
  raise_open_file_limit();
  auto registry = std::make_shared<PeerRegistry>(std::move(options.observer));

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
  write_line(STDOUT_FILENO,
             "WebSocket server running on ws://127.0.0.1:" + std::to_string(options.port));
  std::make_shared<Server>(io, std::move(acceptor), std::move(registry))->accept();
}

}  // namespace tavrel::websocket
