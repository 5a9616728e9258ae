#include "websocket/relay.hpp"

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <ctime>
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

// One relayed text, shared by every queue it was pushed onto.
using Text = std::shared_ptr<const std::string>;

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

// The TCP connection under a client's WebSocket stream: a plain socket,
// except that its closing (async_teardown below) is bounded in time.
class RelaySocket {
 public:
  using executor_type = net::any_io_executor;

  explicit RelaySocket(tcp::socket socket)
      : socket_(std::make_shared<tcp::socket>(std::move(socket))),
        closing_timer_(socket_->get_executor()) {}

  executor_type get_executor() noexcept { return socket_->get_executor(); }
  tcp::socket& next_layer() noexcept { return *socket_; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return socket_->async_read_some(buffers, std::forward<Handler>(handler));
  }
  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return socket_->async_write_some(buffers, std::forward<Handler>(handler));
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
  std::shared_ptr<tcp::socket> socket_;
  net::steady_timer closing_timer_;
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
    if (queued_bytes_ + text->size() > kMaxQueuedBytes) return Pushed::over_bound;
    queue_.push_back(text);
    queued_bytes_ += text->size();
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
      for (const Text& text : queue_) queued_bytes_ -= text->size();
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
      broadcast_text(*registry_,
                     std::make_shared<const std::string>(beast::buffers_to_string(buffer_.data())));
    }
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kKeptReadBufferBytes) buffer_.shrink_to_fit();
    relay_reader();
  }

  void relay_writer() {
    Text text;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) {
        writing_ = false;
        return;
      }
      text = std::move(queue_.front());
      queue_.pop_front();
      // In flight now: no longer counted against the bound.
      queued_bytes_ -= text->size();
    }
    ws_.text(true);
    // A failed send drops this text for this client only.
    ws_.async_write(net::buffer(*text), [self = shared_from_this(), text](error_code, std::size_t) {
      self->relay_writer();
    });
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
  // Of the texts in queue_; the one being written is not counted.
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
