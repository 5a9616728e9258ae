#pragma once
// Clients that talk to the relay on 127.0.0.1:5001: a WebSocket client
// (Beast, on a thread of its own) and a raw TCP client for what a proper
// client never sends.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrel::websocket::testing {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

inline constexpr const char* kHost = "127.0.0.1";
inline constexpr std::uint16_t kPort = 5001;
// How long a test waits for something that should happen.
inline constexpr Millis kWait = 5000ms;
// How long a test watches for something that must not happen.
inline constexpr Millis kQuiet = 200ms;
// Sanitized builds check every byte of the largest messages many times
// slower; their waits grow by this factor.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 8;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowdown = 2;
#else
inline constexpr int kSlowdown = 1;
#endif

struct Message {
  bool text = false;
  std::size_t size = 0;
  std::string data;  // at most `keep_bytes` of the payload
};

class WsClient {
 public:
  struct Options {
    std::string target = "/";
    // A client that never reads after its handshake.
    bool reading = true;
    // Small values make the kernel hold fewer bytes for a stalled client.
    int receive_buffer = 0;
    std::size_t keep_bytes = SIZE_MAX;
  };

  // Connects and completes the opening handshake, or gives nullptr.
  static std::unique_ptr<WsClient> open(Options options);
  static std::unique_ptr<WsClient> open() { return open(Options{}); }
  ~WsClient();

  void send_text(std::string text);
  void send_binary(std::string data);
  // One text message sent as one frame per fragment.
  void send_fragments(std::vector<std::string> fragments);
  void ping();
  void pong();
  // Starts the closing handshake; `close_answered` tells how it ended.
  void close();

  std::optional<Message> next(Millis timeout = kWait);
  // The next `count` messages, which must all be texts; fewer on timeout.
  std::vector<std::string> texts(std::size_t count, Millis timeout = kWait);
  // True when no message arrives for the whole time.
  bool quiet_for(Millis time = kQuiet);
  bool wait_pong(Millis timeout = kWait);
  // True once reading has ended (closed by either side, or an error).
  bool wait_ended(Millis timeout = kWait);
  // True once every queued send has completed.
  bool wait_sent(Millis timeout = kWait);
  // True when our close was answered by the peer's close.
  bool close_answered(Millis timeout = kWait);

  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

 private:
  using Done = std::function<void(boost::system::error_code)>;
  using Op = std::function<void(Done)>;

  explicit WsClient(Options options);
  bool connect();
  void enqueue(Op op);
  void write_next();
  void read_loop();
  template <class Pred>
  bool wait(Millis timeout, Pred pred);

  Options options_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  std::thread thread_;

  // Used on the client's own thread only.
  std::deque<Op> outbox_;
  bool writing_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message> inbox_;
  int pongs_ = 0;
  bool ended_ = false;
  std::size_t sends_queued_ = 0;
  std::size_t sends_done_ = 0;
  std::optional<bool> close_answered_;
};

// A blocking TCP client for raw bytes.
class RawClient {
 public:
  static std::unique_ptr<RawClient> connect();
  // A socket made now and connected later (by `connect_to_relay`).
  static std::unique_ptr<RawClient> unconnected();
  bool connect_to_relay();
  ~RawClient();

  bool send(std::string_view bytes);
  // Sends a valid upgrade request; true when the answer is 101.
  bool upgrade();
  struct Received {
    std::string bytes;
    bool closed = false;  // the relay ended the connection
  };
  Received read_until_closed(Millis timeout = kWait);

  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

 private:
  explicit RawClient(int fd) : fd_(fd) {}
  int fd_;
};

// One client-to-server frame. `declared_length` overrides the length field.
std::string frame(std::uint8_t first_byte, std::string_view payload, bool masked,
                  std::optional<std::uint64_t> declared_length = std::nullopt);

}  // namespace tavrel::websocket::testing
