#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "report/report.hpp"
#include "websocket/connection.hpp"
#include "websocket/registry.hpp"
#include "websocket/relay.hpp"

namespace tavrel::websocket {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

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

// The accept loop: each accepted connection gets a strand of its own and is
// handed to its set-up at once.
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
      handle_connection(std::move(socket), registry_, counter_);
      accept();
      return;
    }
    const AcceptFailure failure = classify(ec);
    if (failure == AcceptFailure::fatal) {
      // Only a listener that no longer exists ends the loop.
      if (ec != net::error::operation_aborted) report_err("WebSocket server stopped accepting: " + ec.message());
      return;
    }
    if (failure == AcceptFailure::transient) {
      report_err("WebSocket accept failed: " + ec.message());
      accept();
      return;
    }
    // Retried every back-off until descriptors are free again: one line for
    // the whole episode.
    if (!exhausted_) report_err("WebSocket accept failed: " + ec.message());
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
    report_err("Failed to bind: " + ec.message());
    return;
  }
  report_out("WebSocket server running on ws://127.0.0.1:" + std::to_string(options.port));
  std::make_shared<Server>(io, std::move(acceptor), std::move(registry))->accept();
}

}  // namespace tavrel::websocket
