/*
 * Implements the relay test clients. WsClient runs a Beast WebSocket stream on an io_context of
 * its own thread: the test thread posts the connect and every send to that thread, then waits on
 * changed_ for what the I/O thread records under mutex_, such as received messages, pongs, the end
 * of reading, completed sends and the close result. Sends pass through outbox_, so at most one
 * write is in flight. RawClient is a blocking socket whose sends and reads are bounded by poll,
 * and frame builds client frames byte by byte, malformed ones included.
 */
#include "relay_clients.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <future>
#include <random>

namespace tavrel::websocket::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

// The work guard keeps io_.run() from returning while nothing is queued, so the posts made later
// by connect and the sends still run.
WsClient::WsClient(Options options) : options_(std::move(options)), work_(net::make_work_guard(io_)), ws_(io_) {
  thread_ = std::thread([this] { io_.run(); });
}

// stop makes run return although the work guard is still held; the members, the stream among them,
// are destroyed only after the join.
WsClient::~WsClient() {
  io_.stop();
  thread_.join();
}

std::unique_ptr<WsClient> WsClient::open(Options options) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<WsClient> client(new WsClient(std::move(options)));
  // A client that failed to connect is destroyed here, which stops its thread.
  if (!client->connect()) return nullptr;
  return client;
}

bool WsClient::connect() {
  // Shared so the promise outlives connect when the handshake completes after the wait gave up.
  auto handshaken = std::make_shared<std::promise<bool>>();
  std::future<bool> result = handshaken->get_future();
  // Every use of the stream happens on the I/O thread; the caller only waits on the future.
  net::post(io_, [this, handshaken] {
    auto& socket = beast::get_lowest_layer(ws_);
    error_code ec;
    socket.open(tcp::v4(), ec);
    // The receive buffer is set before connecting so it applies from the start of the connection.
    if (!ec && options_.receive_buffer > 0) {
      socket.set_option(net::socket_base::receive_buffer_size(options_.receive_buffer), ec);
    }
    if (ec) {
      handshaken->set_value(false);
      return;
    }
    // Small frames go out without waiting to be coalesced.
    socket.set_option(tcp::no_delay(true), ec);
    // 0 lifts the read limit entirely.
    ws_.read_message_max(0);  // the relay bounds what it accepts, not this client
    // Counts pongs for wait_pong; every other control frame is ignored here.
    ws_.control_callback([this](ws::frame_type kind, beast::string_view) {
      if (kind != ws::frame_type::pong) return;
      std::lock_guard lock(mutex_);
      ++pongs_;
      changed_.notify_all();
    });
    const tcp::endpoint relay(net::ip::make_address_v4(kHost), kPort);
    socket.async_connect(relay, [this, handshaken](error_code connect_ec) {
      if (connect_ec) {
        handshaken->set_value(false);
        return;
      }
      ws_.async_handshake(std::string(kHost) + ":" + std::to_string(kPort), options_.target,
                          [this, handshaken](error_code handshake_ec) {
                            // A non-reading client never starts a read, so what the relay sends
                            // piles up in the kernel buffers.
                            if (!handshake_ec && options_.reading) read_loop();
                            handshaken->set_value(!handshake_ec);
                          });
    });
  });
  // On timeout the socket is closed on the I/O thread, which ends the pending connect or
  // handshake; the shared promise may still be set afterwards.
  if (result.wait_for(kWait) != std::future_status::ready) {
    net::post(io_, [this] {
      error_code ignored;
      beast::get_lowest_layer(ws_).close(ignored);
    });
    return false;
  }
  return result.get();
}

void WsClient::read_loop() {
  // Each completed read records the message and then starts the next, so exactly one read is
  // pending until an error.
  ws_.async_read(buffer_, [this](error_code ec, std::size_t) {
    std::lock_guard lock(mutex_);
    if (ec) {
      // Any error, the peer's close included, ends reading for good; wait_ended and close_answered
      // watch this flag.
      ended_ = true;
      changed_.notify_all();
      return;
    }
    Message message;
    message.text = ws_.got_text();
    message.size = buffer_.size();
    // Only the first keep_bytes bytes are kept while size records the whole length: with
    // keep_bytes 16, a 65536-byte message keeps 16 bytes and reports 65536.
    message.data = beast::buffers_to_string(beast::buffers_prefix(options_.keep_bytes, buffer_.data()));
    // Emptied so the next message starts at an empty buffer.
    buffer_.consume(buffer_.size());
    inbox_.push_back(std::move(message));
    changed_.notify_all();
    read_loop();
  });
}

void WsClient::enqueue(Op op) {
  {
    std::lock_guard lock(mutex_);
    // Counted on the caller's thread before the post, so a wait_sent called right after a send
    // already sees it pending.
    ++sends_queued_;
  }
  net::post(io_, [this, op = std::move(op)]() mutable {
    // outbox_ and writing_ are used on the I/O thread only, so they need no lock.
    outbox_.push_back(std::move(op));
    // A send queued while another is in flight is started by write_next when the current one
    // completes.
    if (!writing_) write_next();
  });
}

// Runs the oldest queued operation and calls itself from its completion, so operations go out
// strictly in queue order, one at a time, as a Beast stream needs.
void WsClient::write_next() {
  if (outbox_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  Op op = std::move(outbox_.front());
  outbox_.pop_front();
  // The error is not examined: a failed send still counts as done, so wait_sent does not wait
  // forever.
  op([this](error_code) {
    {
      std::lock_guard lock(mutex_);
      ++sends_done_;
      changed_.notify_all();
    }
    write_next();
  });
}

void WsClient::send_text(std::string text) {
  // The payload is captured by the completion so its buffer lives until the write ends.
  auto payload = std::make_shared<std::string>(std::move(text));
  enqueue([this, payload](Done done) {
    // The opcode setting stays on the stream, so each send sets its own kind before writing.
    ws_.text(true);
    ws_.async_write(net::buffer(*payload), [payload, done](error_code ec, std::size_t) { done(ec); });
  });
}

void WsClient::send_binary(std::string data) {
  auto payload = std::make_shared<std::string>(std::move(data));
  enqueue([this, payload](Done done) {
    ws_.binary(true);
    ws_.async_write(net::buffer(*payload), [payload, done](error_code ec, std::size_t) { done(ec); });
  });
}

void WsClient::send_fragments(std::vector<std::string> fragments) {
  auto frames = std::make_shared<std::vector<std::string>>(std::move(fragments));
  enqueue([this, frames](Done done) {
    ws_.text(true);
    // With automatic fragmentation off, each async_write_some sends one frame; the fin flag goes
    // only on the last.
    ws_.auto_fragment(false);
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [this, frames, done, step](std::size_t i) {
      // For three fragments, i 0 and 1 go out without fin and i 2 with fin, making one text
      // message.
      const bool last = i + 1 == frames->size();
      ws_.async_write_some(last, net::buffer((*frames)[i]),
                           [this, frames, done, step, i, last](error_code ec, std::size_t) {
                             if (ec || last) {
                               // Automatic fragmentation is restored on error as well as after the
                               // last frame, so later sends are unaffected.
                               ws_.auto_fragment(true);
                               *step = nullptr;  // breaks the self-reference
                               done(ec);
                               return;
                             }
                             (*step)(i + 1);
                           });
    };
    (*step)(0);
  });
}

void WsClient::ping() {
  // Empty payloads; a pong the relay sends back is counted by the control callback.
  enqueue([this](Done done) { ws_.async_ping({}, done); });
}

void WsClient::pong() {
  enqueue([this](Done done) { ws_.async_pong({}, done); });
}

void WsClient::close() {
  enqueue([this](Done done) {
    ws_.async_close(ws::close_code::normal, [this, done](error_code ec) {
      {
        std::lock_guard lock(mutex_);
        // True when the close handshake completed without error; the set value also tells
        // close_answered that the close has ended.
        close_answered_ = !ec;
      }
      done(ec);
    });
  });
}

template <class Pred>
bool WsClient::wait(Millis timeout, Pred pred) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, pred);
}

std::optional<Message> WsClient::next(Millis timeout) {
  std::unique_lock lock(mutex_);
  // Gives nullopt when nothing arrived in time; otherwise takes the oldest message.
  if (!changed_.wait_for(lock, timeout, [&] { return !inbox_.empty(); })) return std::nullopt;
  Message message = std::move(inbox_.front());
  inbox_.pop_front();
  return message;
}

std::vector<std::string> WsClient::texts(std::size_t count, Millis timeout) {
  // One deadline covers every message, so the whole call lasts at most timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> out;
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    std::optional<Message> message = next(left);
    // A missing or binary message ends the collection early, leaving fewer texts than asked.
    if (!message || !message->text) break;
    out.push_back(std::move(message->data));
  }
  return out;
}

bool WsClient::quiet_for(Millis time) {
  // Any message in the inbox, an older unread one included, counts as not quiet.
  return !wait(time, [&] { return !inbox_.empty(); });
}

bool WsClient::wait_pong(Millis timeout) {
  return wait(timeout, [&] { return pongs_ > 0; });
}

bool WsClient::wait_ended(Millis timeout) {
  return wait(timeout, [&] { return ended_; });
}

bool WsClient::wait_sent(Millis timeout) {
  // Equal counts mean every send queued so far has completed, failed ones included.
  return wait(timeout, [&] { return sends_done_ == sends_queued_; });
}

bool WsClient::close_answered(Millis timeout) {
  std::unique_lock lock(mutex_);
  // Waits until the close result and the end of reading are both known; if the result never came,
  // false.
  changed_.wait_for(lock, timeout, [&] { return close_answered_.has_value() && ended_; });
  return close_answered_.value_or(false);
}

namespace {

// Bounded waits on a blocking socket.
bool wait_fd(int fd, short events, Millis timeout) {
  // poll is repeated with the full timeout after EINTR; true when poll reports any event on the
  // fd, false on timeout or error.
  pollfd entry{fd, events, 0};
  int rc;
  do {
    rc = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace

std::unique_ptr<RawClient> RawClient::unconnected() {
  // CLOEXEC keeps processes started later from inheriting the socket.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::unique_ptr<RawClient>(new RawClient(fd));
}

bool RawClient::connect_to_relay() {
  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  relay.sin_port = htons(kPort);
  ::inet_pton(AF_INET, kHost, &relay.sin_addr);
  // A blocking connect returns once the kernel completes the TCP handshake, which does not wait
  // for the relay to accept.
  return ::connect(fd_, reinterpret_cast<const sockaddr*>(&relay), sizeof relay) == 0;
}

std::unique_ptr<RawClient> RawClient::connect() {
  auto client = unconnected();
  if (!client || !client->connect_to_relay()) return nullptr;
  return client;
}

RawClient::~RawClient() { ::close(fd_); }

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_fd(fd_, POLLOUT, kWait)) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // ends the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Zero or any other error ends the send; a partial send loops with the rest.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawClient::upgrade() {
  // The header set a server requires for an upgrade to WebSocket version 13, with a fixed key; the
  // answer's accept value is not checked.
  const std::string request =
      "GET / HTTP/1.1\r\n"
      "Host: 127.0.0.1:5001\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  if (!send(request)) return false;
  // Read byte by byte so that nothing after the answer's head is consumed.
  std::string head;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  // Stops at the blank line ending the head, or after 4096 bytes.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms || !wait_fd(fd_, POLLIN, left)) return false;
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    head.push_back(c);
  }
  // Only the status line is checked: it must start with HTTP/1.1 101.
  return head.rfind("HTTP/1.1 101", 0) == 0;
}

RawClient::Received RawClient::read_until_closed(Millis timeout) {
  Received received;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char chunk[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    // On timeout, what arrived so far is returned with closed still false.
    if (left <= 0ms || !wait_fd(fd_, POLLIN, left)) return received;
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      received.closed = true;  // end of stream or reset
      return received;
    }
    received.bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

// The first byte carries fin, reserved bits and opcode (0x81 is a final text frame); the length
// follows in 7 bits, or 126 plus 16 bits, or 127 plus 64 bits, big-endian, each with the mask bit
// when masked.
std::string frame(std::uint8_t first_byte, std::string_view payload, bool masked,
                  std::optional<std::uint64_t> declared_length) {
  // declared_length may differ from the payload, for example to claim a frame longer than the
  // bytes sent.
  const std::uint64_t length = declared_length.value_or(payload.size());
  std::string out(1, static_cast<char>(first_byte));
  const std::uint8_t mask_bit = masked ? 0x80 : 0x00;
  if (length < 126) {
    out.push_back(static_cast<char>(mask_bit | length));
  } else if (length <= 0xffff) {
    out.push_back(static_cast<char>(mask_bit | 126));
    // Length 300 gives 126 followed by 0x01 0x2c.
    for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  } else {
    out.push_back(static_cast<char>(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  }
  const std::uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  // When masked, the four key bytes follow the length and each payload byte i is XORed with key[i
  // % 4].
  if (masked) out.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(payload[i]);
    out.push_back(static_cast<char>(masked ? byte ^ key[i % 4] : byte));
  }
  return out;
}

}  // namespace tavrel::websocket::testing
