// Relay benchmark: fan-out latency with the relay's CPU and context switches
// per delivery, saturation throughput with an order check, and the relay's
// memory per idle connection. The relay runs in a child process on
// 127.0.0.1:5001 on the host's shared runtime (one worker per hardware
// thread); the clients run here. Each round measures our relay and then, as
// the peer on the same load, a single-threaded relay on the npm `ws` package
// (bench/relay/node_relay.mjs); the summary gives medians and spreads of the
// rounds as ratios against the peer.
//
//   relay_bench [all|latency|saturation|memory] [rounds]
//   relay_bench serve                                      (the relay alone, to profile)
// RELAY_PEER=none: no peer. RELAY_LOADS=10,100: the latency loads' clients.
// RELAY_CLIENT_THREADS=n: threads of the benchmark's clients (4).
#include "shell/core/runtime.hpp"
#include "websocket/relay.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kTextBytes = 300;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One benchmark client: a WebSocket connection driven by hand over its own
// socket, so that what the client costs stays small next to either server.
// The handshake is the standard one; texts go out as masked frames; the
// pool's thread reads whatever arrived with one receive per wake-up and
// hands each whole text message to the client's callback.
class BenchClient {
 public:
  using OnText = std::function<void(std::string_view)>;

  ~BenchClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(5001);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:5001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!send_all(request.data(), request.size())) return false;
    // The answer's head, byte by byte up to its end: what follows is frames.
    std::string head;
    char c = 0;
    while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
      if (::recv(fd_, &c, 1, 0) != 1) return false;
      head.push_back(c);
    }
    return head.rfind("HTTP/1.1 101", 0) == 0;
  }

  void set_on_text(OnText on_text) { on_text_ = std::move(on_text); }
  int fd() const { return fd_; }

  void send(const std::shared_ptr<const std::string>& text) {
    std::lock_guard lock(send_mutex_);
    send_frame(*text);
  }

  // Takes a text from `next` and sends it under the client's send lock, so
  // that texts go out in the order `next` gave them.
  template <class Next>
  void send_next(Next&& next) {
    std::lock_guard lock(send_mutex_);
    if (std::optional<std::shared_ptr<const std::string>> text = next()) send_frame(**text);
  }

  // On the pool's thread once the socket is readable; false at the end of
  // the stream.
  bool on_readable() {
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        pending_.append(chunk, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof chunk) break;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        break;
      }
    }
    parse_frames();
    return true;
  }

 private:
  bool send_all(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void send_frame(const std::string& text) {
    const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
    std::string frame;
    frame.reserve(text.size() + 14);
    frame.push_back(static_cast<char>(0x81));
    if (text.size() < 126) {
      frame.push_back(static_cast<char>(0x80 | text.size()));
    } else if (text.size() <= 0xffff) {
      frame.push_back(static_cast<char>(0x80 | 126));
      frame.push_back(static_cast<char>(text.size() >> 8));
      frame.push_back(static_cast<char>(text.size()));
    } else {
      frame.push_back(static_cast<char>(0x80 | 127));
      for (int shift = 56; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>(static_cast<std::uint64_t>(text.size()) >> shift));
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < text.size(); ++i) frame.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    send_all(frame.data(), frame.size());
  }

  // Server frames are unmasked; a text may come in several frames.
  void parse_frames() {
    std::size_t at = 0;
    for (;;) {
      const auto* p = reinterpret_cast<const unsigned char*>(pending_.data() + at);
      const std::size_t left = pending_.size() - at;
      if (left < 2) break;
      std::size_t header = 2;
      std::uint64_t length = p[1] & 0x7f;
      if (length == 126) {
        if (left < 4) break;
        header = 4;
        length = (std::uint64_t{p[2]} << 8) | p[3];
      } else if (length == 127) {
        if (left < 10) break;
        header = 10;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | p[i];
      }
      if (left < header + length) break;
      const unsigned opcode = p[0] & 0x0f;
      const bool fin = (p[0] & 0x80) != 0;
      const std::string_view payload(pending_.data() + at + header, static_cast<std::size_t>(length));
      at += header + static_cast<std::size_t>(length);
      if (opcode == 0x1 || opcode == 0x0) {
        if (fin && opcode == 0x1) {
          if (on_text_) on_text_(payload);
        } else {
          message_.append(payload);
          if (fin) {
            if (on_text_) on_text_(message_);
            message_.clear();
          }
        }
      }
    }
    pending_.erase(0, at);
  }

  int fd_ = -1;
  std::mutex send_mutex_;
  OnText on_text_;
  std::string pending_;
  std::string message_;
};

// Clients served by a few threads that wait on one common epoll set, each
// socket armed for one thread at a time: a client thread that the machine
// is slow to run again holds up only the few sockets it has taken, not a
// fixed share of the clients.
class ClientPool {
 public:
  explicit ClientPool(unsigned threads) : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  ~ClientPool() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
    ::close(epoll_);
  }

  std::vector<std::shared_ptr<BenchClient>> connect(std::size_t count) {
    std::vector<std::shared_ptr<BenchClient>> made;
    for (std::size_t i = 0; i < count; ++i) {
      auto client = std::make_shared<BenchClient>();
      if (!client->connect()) {
        std::fprintf(stderr, "client %zu could not connect\n", i);
        std::exit(1);
      }
      made.push_back(client);
      clients_.push_back(client);
    }
    return made;
  }

  // From now on the client's texts go to `on_text`, on one of the pool's threads.
  void start_reading(const std::shared_ptr<BenchClient>& client, BenchClient::OnText on_text) {
    client->set_on_text(std::move(on_text));
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = client.get();
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, client->fd(), &event);
  }

 private:
  void run() {
    // Few events per wait, so that one thread takes no more than it serves soon.
    epoll_event events[kEventsPerWait];
    while (!stop_) {
      const int n = ::epoll_wait(epoll_, events, kEventsPerWait, 20);
      for (int i = 0; i < n; ++i) {
        auto* client = static_cast<BenchClient*>(events[i].data.ptr);
        if (!client->on_readable()) {
          ::epoll_ctl(epoll_, EPOLL_CTL_DEL, client->fd(), nullptr);
          continue;
        }
        epoll_event again{};
        again.events = EPOLLIN | EPOLLONESHOT;
        again.data.ptr = client;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, client->fd(), &again);
      }
    }
  }

  static constexpr int kEventsPerWait = 4;
  const int epoll_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::vector<std::shared_ptr<BenchClient>> clients_;
};

// Threads of the benchmark's own client pool (RELAY_CLIENT_THREADS, 4 unless
// told), the same for both servers.
unsigned client_threads() {
  const char* env = std::getenv("RELAY_CLIENT_THREADS");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? static_cast<unsigned>(n) : 4u;
}

// "<kind>:<a>:<b>:" padded to the usual text size.
std::shared_ptr<const std::string> make_text(char kind, std::int64_t a, std::int64_t b) {
  std::string text = std::string(1, kind) + ":" + std::to_string(a) + ":" + std::to_string(b) + ":";
  text.resize(std::max(text.size(), kTextBytes), 'x');
  return std::make_shared<const std::string>(std::move(text));
}

struct Fields {
  char kind;
  std::int64_t a;
  std::int64_t b;
};

Fields parse(std::string_view text) {
  Fields fields{text.empty() ? '?' : text[0], 0, 0};
  std::size_t first = text.find(':');
  std::size_t second = text.find(':', first + 1);
  std::size_t third = text.find(':', second + 1);
  std::from_chars(text.data() + first + 1, text.data() + second, fields.a);
  std::from_chars(text.data() + second + 1, text.data() + third, fields.b);
  return fields;
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct LatencyResult {
  std::size_t clients;
  std::size_t deliveries;
  double p50_us, p90_us, p99_us, max_us;
  bool complete;
};

// One client sends `rate` texts per second for `seconds`; every client
// (the sender too) records how long each took to arrive.
LatencyResult measure_latency(std::size_t clients, int rate, int seconds) {
  struct Sink {
    std::vector<std::int64_t> latencies;
    std::atomic<std::size_t> warm{0};
    std::atomic<std::size_t> received{0};
  };
  // Outlives the pool, whose threads write into it until they are stopped.
  std::vector<std::unique_ptr<Sink>> sinks;
  ClientPool pool(client_threads());
  auto group = pool.connect(clients);
  for (std::size_t i = 0; i < clients; ++i) {
    sinks.push_back(std::make_unique<Sink>());
    Sink* sink = sinks.back().get();
    sink->latencies.reserve(static_cast<std::size_t>(rate) * seconds);
    pool.start_reading(group[i], [sink](std::string_view text) {
      const Fields fields = parse(text);
      if (fields.kind == 'w') {
        sink->warm.fetch_add(1);
      } else {
        // Never past what was reserved: the main thread reads it meanwhile.
        if (sink->latencies.size() == sink->latencies.capacity()) return;
        sink->latencies.push_back(now_ns() - fields.b);
        sink->received.fetch_add(1, std::memory_order_release);
      }
    });
  }
  // Until every client is registered and has seen a text.
  auto everyone_warm = [&] { return std::all_of(sinks.begin(), sinks.end(), [](auto& s) { return s->warm > 0; }); };
  for (int i = 0; i < 500 && !everyone_warm(); ++i) {
    group[0]->send(make_text('w', i, 0));
    std::this_thread::sleep_for(10ms);
  }
  const std::size_t count = static_cast<std::size_t>(rate) * seconds;
  const auto start = Clock::now();
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
  for (std::size_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + period * i);
    group[0]->send(make_text('m', static_cast<std::int64_t>(i), now_ns()));
  }
  const bool complete = wait_until(
      [&] {
        return std::all_of(sinks.begin(), sinks.end(),
                           [&](auto& s) { return s->received.load(std::memory_order_acquire) >= count; });
      },
      10s);
  std::this_thread::sleep_for(10ms);
  std::vector<std::int64_t> all;
  for (auto& sink : sinks) {
    const std::size_t n = std::min(sink->received.load(std::memory_order_acquire), count);
    all.insert(all.end(), sink->latencies.begin(), sink->latencies.begin() + n);
  }
  std::sort(all.begin(), all.end());
  auto at = [&](double q) {
    if (all.empty()) return 0.0;
    return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))] / 1000.0;
  };
  return {clients, all.size(), at(0.50), at(0.90), at(0.99), all.empty() ? 0.0 : all.back() / 1000.0, complete};
}

// The machine's own floor: the same pacing and text size over one plain TCP
// connection between two threads, with no relay and no WebSocket.
LatencyResult measure_raw_tcp(int rate, int seconds) {
  net::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
  tcp::socket sender(io), receiver(io);
  sender.connect(listener.local_endpoint());
  listener.accept(receiver);
  sender.set_option(tcp::no_delay(true));
  const std::size_t count = static_cast<std::size_t>(rate) * seconds;
  std::vector<std::int64_t> all;
  all.reserve(count);
  std::thread reading([&] {
    std::string text(kTextBytes, '\0');
    for (std::size_t i = 0; i < count; ++i) {
      boost::system::error_code ec;
      net::read(receiver, net::buffer(text), ec);
      if (ec) return;
      all.push_back(now_ns() - parse(text).b);
    }
  });
  const auto start = Clock::now();
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
  for (std::size_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + period * i);
    net::write(sender, net::buffer(*make_text('m', static_cast<std::int64_t>(i), now_ns())));
  }
  reading.join();
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))] / 1000.0; };
  return {0, all.size(), at(0.50), at(0.90), at(0.99), all.back() / 1000.0, all.size() == count};
}

// The machine's floor for a fan-out: each text, paced as above, written as
// plain bytes to `clients` TCP connections, by threads that share the
// connections a fixed part of 16 each (this one writing the first part, the
// others all woken at once per text, with no other work), and read by the
// same number of client threads as the relay's loads have. No WebSocket, no
// queues.
//
// `relayed`: the text first travels over one more TCP connection to the
// thread that fans it out, which sleeps in a receive until it comes, as any
// relay's reader must; without it the paced thread fans out itself and no
// wake-up of a sleeping thread stands before the first send.
LatencyResult measure_raw_fanout(std::size_t clients, int rate, int seconds, bool relayed) {
  constexpr std::size_t kPart = 16;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1024);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> readers, writers;
  for (std::size_t i = 0; i < clients; ++i) {
    const int reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int writer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    readers.push_back(reader);
    writers.push_back(writer);
  }
  // The sender's own connection, for a relayed floor.
  const int text_out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(text_out, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int text_in = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  const int one = 1;
  ::setsockopt(text_out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::close(listener);

  const std::size_t count = static_cast<std::size_t>(rate) * seconds;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> received{0};
  std::vector<std::vector<std::int64_t>> latencies(client_threads());
  // Read as the relay's clients are: one common epoll set, each socket armed
  // for one thread at a time.
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<std::string> pending(readers.size());
  for (std::size_t i = 0; i < readers.size(); ++i) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = i;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, readers[i], &event);
  }
  std::vector<std::thread> reading;
  for (unsigned t = 0; t < client_threads(); ++t) {
    reading.emplace_back([&, t] {
      epoll_event events[4];
      char chunk[64 * 1024];
      while (!stop) {
        const int n = ::epoll_wait(epoll, events, 4, 20);
        for (int i = 0; i < n; ++i) {
          const std::size_t index = events[i].data.u64;
          const ssize_t got = ::recv(readers[index], chunk, sizeof chunk, MSG_DONTWAIT);
          if (got > 0) {
            std::string& bytes = pending[index];
            bytes.append(chunk, static_cast<std::size_t>(got));
            std::size_t at = 0;
            for (; bytes.size() - at >= kTextBytes; at += kTextBytes) {
              latencies[t].push_back(now_ns() - parse(std::string_view(bytes).substr(at, kTextBytes)).b);
              received.fetch_add(1, std::memory_order_relaxed);
            }
            bytes.erase(0, at);
          } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            continue;  // the end of the stream: not armed again
          }
          epoll_event again{};
          again.events = EPOLLIN | EPOLLONESHOT;
          again.data.u64 = index;
          ::epoll_ctl(epoll, EPOLL_CTL_MOD, readers[index], &again);
        }
      }
    });
  }

  // Texts by number; each writer thread waits for the next number.
  std::vector<std::shared_ptr<const std::string>> texts(count);
  std::atomic<std::size_t> published{0};
  auto write_part = [&](std::size_t first, std::size_t k) {
    const std::string& text = *texts[k];
    for (std::size_t i = first; i < std::min(first + kPart, writers.size()); ++i)
      ::send(writers[i], text.data(), text.size(), MSG_NOSIGNAL);
  };
  std::vector<std::thread> writing;
  for (std::size_t first = kPart; first < writers.size(); first += kPart) {
    writing.emplace_back([&, first] {
      std::size_t done = 0;
      while (done < count) {
        published.wait(done);
        for (const std::size_t upto = published.load(); done < upto; ++done) write_part(first, done);
      }
    });
  }
  auto fan_out = [&](std::size_t i, std::shared_ptr<const std::string> text) {
    texts[i] = std::move(text);
    published.store(i + 1);
    published.notify_all();
    write_part(0, i);
  };
  const auto start = Clock::now();
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
  if (!relayed) {
    for (std::size_t i = 0; i < count; ++i) {
      std::this_thread::sleep_until(start + period * i);
      fan_out(i, make_text('m', static_cast<std::int64_t>(i), now_ns()));
    }
  } else {
    std::thread forwarding([&] {
      std::string text(kTextBytes, '\0');
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t got = 0;
        while (got < text.size()) {
          const ssize_t n = ::recv(text_in, text.data() + got, text.size() - got, 0);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return;
          got += static_cast<std::size_t>(n);
        }
        fan_out(i, std::make_shared<const std::string>(text));
      }
    });
    for (std::size_t i = 0; i < count; ++i) {
      std::this_thread::sleep_until(start + period * i);
      const auto text = make_text('m', static_cast<std::int64_t>(i), now_ns());
      ::send(text_out, text->data(), text->size(), MSG_NOSIGNAL);
    }
    forwarding.join();
  }
  ::close(text_out);
  ::close(text_in);
  for (auto& thread : writing) thread.join();
  wait_until([&] { return received.load() >= count * clients; }, 5s);
  stop = true;
  for (auto& thread : reading) thread.join();
  ::close(epoll);
  for (int fd : readers) ::close(fd);
  for (int fd : writers) ::close(fd);
  std::vector<std::int64_t> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto at = [&](double q) {
    if (all.empty()) return 0.0;
    return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))] / 1000.0;
  };
  return {clients,
          all.size(),
          at(0.50),
          at(0.90),
          at(0.99),
          all.empty() ? 0.0 : all.back() / 1000.0,
          all.size() == count * clients};
}

struct SaturationResult {
  std::size_t clients;
  std::size_t senders;
  std::size_t deliveries;
  double seconds;
  bool order_ok;
};

// `senders` clients send as fast as the relay takes them, each keeping a
// window of texts in flight (counted by their own echoes). Every client checks
// that each sender's texts come in sequence, and all clients must agree on
// the whole interleaving.
SaturationResult measure_saturation(std::size_t clients, std::size_t senders, std::int64_t per_sender,
                                    std::int64_t window) {
  struct Sink {
    std::vector<std::int64_t> next_seq;
    std::uint64_t order_hash = 1469598103934665603ull;
    bool in_sequence = true;
    std::atomic<std::size_t> received{0};
    std::atomic<std::size_t> warm{0};
  };
  // Outlive the pool, whose threads use them until they are stopped.
  std::vector<std::unique_ptr<Sink>> sinks;
  std::vector<std::atomic<std::int64_t>> sent(senders);
  for (auto& s : sent) s = 0;
  // Sender `s`'s next text, numbered as it is sent, or none once all are out.
  auto next_text = [&sent, per_sender](std::size_t s) {
    return [&sent, per_sender, s]() -> std::optional<std::shared_ptr<const std::string>> {
      const std::int64_t next = sent[s].fetch_add(1);
      if (next >= per_sender) return std::nullopt;
      return make_text('s', static_cast<std::int64_t>(s), next);
    };
  };
  ClientPool pool(client_threads());
  auto group = pool.connect(clients);
  for (std::size_t i = 0; i < clients; ++i) {
    sinks.push_back(std::make_unique<Sink>());
    Sink* sink = sinks.back().get();
    sink->next_seq.assign(senders, 0);
    BenchClient* self = group[i].get();
    const bool is_sender = i < senders;
    pool.start_reading(group[i], [=, &sent](std::string_view text) {
      const Fields fields = parse(text);
      if (fields.kind == 'w') {
        sink->warm.fetch_add(1);
        return;
      }
      const auto from = static_cast<std::size_t>(fields.a);
      if (fields.b != sink->next_seq[from]++) sink->in_sequence = false;
      sink->order_hash = (sink->order_hash ^ (fields.a * 1'000'003 + fields.b)) * 1099511628211ull;
      sink->received.fetch_add(1, std::memory_order_release);
      // A sender's own echo frees a slot in its window.
      if (is_sender && from == i) self->send_next(next_text(i));
    });
  }
  auto everyone_warm = [&] { return std::all_of(sinks.begin(), sinks.end(), [](auto& s) { return s->warm > 0; }); };
  for (int i = 0; i < 500 && !everyone_warm(); ++i) {
    group[0]->send(make_text('w', i, 0));
    std::this_thread::sleep_for(10ms);
  }
  const std::size_t expected = senders * static_cast<std::size_t>(per_sender);
  const auto start = Clock::now();
  // Under the sender's send lock: its echoes, which send the next texts,
  // cannot take sequence numbers between these.
  for (std::size_t s = 0; s < senders; ++s)
    for (std::int64_t k = 0; k < window; ++k) group[s]->send_next(next_text(s));
  const bool complete = wait_until(
      [&] {
        return std::all_of(sinks.begin(), sinks.end(),
                           [&](auto& sink) { return sink->received.load(std::memory_order_acquire) >= expected; });
      },
      60s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(10ms);
  bool order_ok = complete;
  std::size_t deliveries = 0;
  for (auto& sink : sinks) {
    deliveries += sink->received.load();
    order_ok = order_ok && sink->in_sequence && sink->order_hash == sinks[0]->order_hash;
  }
  return {clients, senders, deliveries, seconds, order_ok};
}

// User plus system CPU time of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct RssResult {
  long one_idle, thousand_idle, thousand_after_text;
};

RssResult measure_rss(pid_t relay) {
  ClientPool pool(2);
  auto first = pool.connect(1);
  std::this_thread::sleep_for(300ms);
  const long one = rss_kib(relay);
  auto rest = pool.connect(999);
  std::this_thread::sleep_for(500ms);
  const long thousand = rss_kib(relay);
  // One text to all: each connection's writer has run once.
  std::atomic<int> arrived{0};
  pool.start_reading(first[0], [&](std::string_view) { ++arrived; });
  for (auto& client : rest) pool.start_reading(client, [&](std::string_view) { ++arrived; });
  first[0]->send(make_text('w', 0, 0));
  wait_until([&] { return arrived.load() >= 1000; }, 10s);
  std::this_thread::sleep_for(300ms);
  const long after_text = rss_kib(relay);
  return {one, thousand, after_text};
}

// Context switches of every thread of a process: each voluntary one is a
// thread going to sleep, to be woken again.
struct Switches {
  long voluntary = 0, involuntary = 0;
};

Switches context_switches(pid_t pid) {
  Switches total;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total.voluntary += std::stol(line.substr(24));
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) total.involuntary += std::stol(line.substr(27));
    }
  }
  return total;
}

// A full handshake, so that the probe is no failed upgrade in the relay's log.
bool relay_ready() {
  BenchClient probe;
  return probe.connect();
}

[[noreturn]] void serve_relay() {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the benchmark
  // As the host starts it: a detached task on the shared runtime.
  auto& runtime = tavrel::shell::Runtime::shared();
  runtime.spawn([&io = runtime.io()] {
    tavrel::websocket::RelayOptions options;
    options.address = "127.0.0.1";
    tavrel::websocket::run_relay_server(io, options);
  });
  for (;;) ::pause();
}

[[noreturn]] void serve_node_peer() {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const std::string script = std::string(TAVREL_SOURCE_DIR) + "/bench/relay/node_relay.mjs";
  ::execlp("node", "node", script.c_str(), "5001", static_cast<char*>(nullptr));
  std::perror("node");
  std::_Exit(127);
}

struct Server {
  std::string name;
  pid_t pid = -1;
};

// RELAY_SERVER_PID names a relay already serving on the port (started with
// `relay_bench serve`, e.g. under a profiler): it is measured instead.
pid_t attached_server() {
  const char* pid = std::getenv("RELAY_SERVER_PID");
  return pid ? static_cast<pid_t>(std::atoi(pid)) : 0;
}

std::optional<Server> start_server(const std::string& name) {
  if (name == "tavrel" && attached_server() > 0) return Server{name, attached_server()};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return std::nullopt;
  }
  if (pid == 0) {
    if (name == "node") serve_node_peer();
    serve_relay();
  }
  if (!wait_until(relay_ready, 10s)) {
    std::fprintf(stderr, "%s relay did not start\n", name.c_str());
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  return Server{name, pid};
}

void stop_server(const Server& server) {
  if (server.pid == attached_server()) return;
  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);
  // The next server binds the same port.
  wait_until([] { return !relay_ready(); }, 5s);
}

// CPU time of this process, the benchmark's clients, in seconds.
double own_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One latency load with what it cost the relay, and the clients.
struct LoadResult {
  LatencyResult latency;
  double cpu_us_per_delivery = 0;
  double switches_per_delivery = 0;
  double client_cpu_us_per_delivery = 0;
};

LoadResult measure_load(const Server& server, std::size_t clients, int rate, int seconds) {
  const double cpu_before = cpu_seconds(server.pid);
  const double client_before = own_cpu_seconds();
  const Switches before = context_switches(server.pid);
  LoadResult result;
  result.latency = measure_latency(clients, rate, seconds);
  const double cpu = cpu_seconds(server.pid) - cpu_before;
  const double client_cpu = own_cpu_seconds() - client_before;
  const Switches after = context_switches(server.pid);
  const double deliveries = std::max<double>(1, result.latency.deliveries);
  result.cpu_us_per_delivery = cpu * 1e6 / deliveries;
  result.client_cpu_us_per_delivery = client_cpu * 1e6 / deliveries;
  result.switches_per_delivery =
      static_cast<double>(after.voluntary + after.involuntary - before.voluntary - before.involuntary) / deliveries;
  return result;
}

struct SaturationLoad {
  SaturationResult result;
  double cpu_us_per_delivery = 0;
  double client_cpu_us_per_delivery = 0;
};

SaturationLoad measure_saturation_load(const Server& server) {
  const double before = cpu_seconds(server.pid);
  const double client_before = own_cpu_seconds();
  SaturationLoad load;
  load.result = measure_saturation(10, 2, 100'000, 64);
  const double cpu = cpu_seconds(server.pid) - before;
  const double client_cpu = own_cpu_seconds() - client_before;
  if (load.result.deliveries) {
    load.cpu_us_per_delivery = cpu * 1e6 / load.result.deliveries;
    load.client_cpu_us_per_delivery = client_cpu * 1e6 / load.result.deliveries;
  }
  return load;
}

// Clients of the latency loads: RELAY_LOADS (e.g. "10,100"), or 1, 10 and 100.
std::vector<std::size_t> latency_loads() {
  const char* env = std::getenv("RELAY_LOADS");
  std::vector<std::size_t> loads;
  for (std::string_view rest = env ? env : ""; !rest.empty();) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    std::size_t clients = 0;
    std::from_chars(rest.data(), rest.data() + comma, clients);
    if (clients > 0) loads.push_back(clients);
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  if (loads.empty()) loads = {1, 10, 100};
  return loads;
}
const std::vector<std::size_t> kLoads = latency_loads();

struct Round {
  std::vector<LoadResult> loads;  // one per kLoads entry
  std::optional<SaturationLoad> saturation;
};

// The plain TCP fan-out floors of one round, for each latency load of 10
// clients or more (the others have none): fanned out by the paced thread
// itself, and relayed through a thread that sleeps until the text comes.
struct Floor {
  LatencyResult direct, relayed;
};
using Floors = std::map<std::size_t, Floor>;

void print_round(const std::string& name, const Round& round) {
  for (const auto& load : round.loads) {
    const auto& r = load.latency;
    const std::string label = name + ", " + std::to_string(r.clients) + " client" + (r.clients == 1 ? "" : "s");
    std::printf("%-30s %10zu %9.1f %9.1f %9.1f %9.1f %9.2f %9.2f %9.2f%s\n", label.c_str(), r.deliveries, r.p50_us,
                r.p90_us, r.p99_us, r.max_us, load.cpu_us_per_delivery, load.switches_per_delivery,
                load.client_cpu_us_per_delivery, r.complete ? "" : "  (INCOMPLETE)");
  }
  if (round.saturation) {
    const auto& s = round.saturation->result;
    std::printf("%-30s %10zu %9.2f s %12.0f/s order %s, %.2f us CPU/delivery, clients %.2f us\n",
                (name + ", saturation").c_str(), s.deliveries, s.seconds, s.deliveries / s.seconds,
                s.order_ok ? "ok" : "FAILED", round.saturation->cpu_us_per_delivery,
                round.saturation->client_cpu_us_per_delivery);
  }
}

struct Spread {
  double median, low, high;
};

Spread spread(std::vector<double> xs) {
  if (xs.empty()) return {0, 0, 0};
  std::sort(xs.begin(), xs.end());
  return {xs[xs.size() / 2], xs.front(), xs.back()};
}

void print_spread(const char* label, const std::vector<double>& xs, const char* unit) {
  const Spread s = spread(xs);
  std::printf("  %-52s median %9.2f%s  (%.2f .. %.2f over %zu rounds)\n", label, s.median, unit, s.low, s.high,
              xs.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "all";
  if (only == "serve") serve_relay();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  auto wanted = [&](const char* scenario) { return only == "all" || only == scenario; };
  const char* peer_env = std::getenv("RELAY_PEER");
  const bool with_peer = !(peer_env && std::string(peer_env) == "none");

  std::printf(
      "relay on 127.0.0.1:5001, %u hardware threads, texts of %zu bytes, %d rounds, "
      "%u client threads\n\n",
      std::thread::hardware_concurrency(), kTextBytes, rounds, client_threads());

  if (wanted("memory")) {
    auto server = start_server("tavrel");
    if (!server) return 1;
    const RssResult rss = measure_rss(server->pid);
    stop_server(*server);
    std::printf("%-44s %12s\n", "relay memory", "RSS KiB");
    std::printf("%-44s %12ld\n", "1 idle client", rss.one_idle);
    std::printf("%-44s %12ld\n", "1000 idle clients", rss.thousand_idle);
    std::printf("%-44s %12ld\n", "1000 clients after one text to all", rss.thousand_after_text);
    std::printf("%-44s %12.1f\n", "per extra idle client", (rss.thousand_idle - rss.one_idle) / 999.0);
    std::printf("%-44s %12.1f\n\n", "per extra client after one text",
                (rss.thousand_after_text - rss.one_idle) / 999.0);
  }
  if (!wanted("latency") && !wanted("saturation")) return 0;

  if (wanted("latency")) {
    const LatencyResult raw = measure_raw_tcp(1000, 3);
    std::printf("no relay, plain TCP thread to thread at 1000/s: p50 %.1f us, p99 %.1f us\n", raw.p50_us, raw.p99_us);
    std::printf("\n");
  }

  std::vector<Floors> floors;
  std::vector<std::string> names{"tavrel"};
  if (with_peer) names.push_back("node");
  std::map<std::string, std::vector<Round>> results;
  bool order_ok = true;
  std::printf("%-30s %10s %9s %9s %9s %9s %9s %9s %9s\n", "one sender at 1000 texts/s", "deliveries", "p50 us",
              "p90 us", "p99 us", "max us", "CPU us/d", "switch/d", "client/d");
  for (int round = 0; round < rounds; ++round) {
    std::printf("-- round %d\n", round + 1);
    // Measured again each round, beside the servers, so that each ratio to
    // it compares figures taken under the same load of the machine.
    Floors floor;
    for (std::size_t clients : kLoads) {
      if (!wanted("latency") || clients < 10) continue;
      Floor& f = floor[clients];
      f.direct = measure_raw_fanout(clients, 1000, 3, false);
      f.relayed = measure_raw_fanout(clients, 1000, 3, true);
      for (const auto& [label, r] : {std::pair{"TCP floor, ", &f.direct}, std::pair{"TCP floor relayed, ", &f.relayed}})
        std::printf("%-30s %10zu %9.1f %9.1f %9.1f %9.1f%s\n", (label + std::to_string(clients) + " readers").c_str(),
                    r->deliveries, r->p50_us, r->p90_us, r->p99_us, r->max_us, r->complete ? "" : "  (INCOMPLETE)");
    }
    floors.push_back(std::move(floor));
    for (const auto& name : names) {
      auto server = start_server(name);
      if (!server) {
        if (name == "tavrel") return 1;
        names.pop_back();  // no peer on this machine
        std::printf("(no node peer: is node installed and e2e's npm ci done?)\n");
        break;
      }
      std::this_thread::sleep_for(200ms);
      Round r;
      if (wanted("latency"))
        for (std::size_t clients : kLoads) r.loads.push_back(measure_load(*server, clients, 1000, 3));
      if (wanted("saturation")) {
        r.saturation = measure_saturation_load(*server);
        // The peer's order is its own business; ours must hold.
        if (name == "tavrel") order_ok = order_ok && r.saturation->result.order_ok;
      }
      stop_server(*server);
      print_round(name, r);
      results[name].push_back(std::move(r));
    }
  }

  std::printf("\nsummary over %d rounds: median (lowest .. highest)\n", rounds);
  const auto& ours = results["tavrel"];
  for (std::size_t i = 0; wanted("latency") && i < std::size(kLoads); ++i) {
    std::vector<double> p99, cpu, switches;
    for (const auto& r : ours) {
      p99.push_back(r.loads[i].latency.p99_us);
      cpu.push_back(r.loads[i].cpu_us_per_delivery);
      switches.push_back(r.loads[i].switches_per_delivery);
    }
    const std::string at = std::to_string(kLoads[i]) + " clients x 1000/s: ";
    print_spread((at + "p99").c_str(), p99, " us");
    print_spread((at + "CPU per delivery").c_str(), cpu, " us");
    print_spread((at + "context switches per delivery").c_str(), switches, "");
  }
  if (wanted("saturation")) {
    std::vector<double> rate;
    for (const auto& r : ours) rate.push_back(r.saturation->result.deliveries / r.saturation->result.seconds);
    print_spread("saturation deliveries/s", rate, "");
  }
  for (std::size_t i = 0; wanted("latency") && i < std::size(kLoads); ++i) {
    if (kLoads[i] < 10 || floors.size() != ours.size()) continue;
    for (const bool relayed : {false, true}) {
      std::vector<double> p99, p50, p99_ratio, p50_extra;
      for (std::size_t k = 0; k < ours.size(); ++k) {
        const Floor& both = floors[k].at(kLoads[i]);
        const LatencyResult& f = relayed ? both.relayed : both.direct;
        const LatencyResult& r = ours[k].loads[i].latency;
        p99.push_back(f.p99_us);
        p50.push_back(f.p50_us);
        p99_ratio.push_back(r.p99_us / std::max(1e-9, f.p99_us));
        p50_extra.push_back(r.p50_us - f.p50_us);
      }
      const std::string floor = relayed ? "TCP floor relayed" : "TCP floor";
      const std::string at = std::to_string(kLoads[i]) + " readers, " + floor + ": ";
      const std::string ours_at = std::to_string(kLoads[i]) + " clients: ";
      print_spread((at + "p50").c_str(), p50, " us");
      print_spread((at + "p99").c_str(), p99, " us");
      print_spread((ours_at + "p99 ours / " + floor).c_str(), p99_ratio, "x");
      print_spread((ours_at + "p50 ours - " + floor).c_str(), p50_extra, " us");
    }
  }
  if (results.count("node") && results["node"].size() == ours.size()) {
    const auto& peer = results["node"];
    std::printf("\nratios ours / node, round by round: median (lowest .. highest)\n");
    for (std::size_t i = 0; wanted("latency") && i < std::size(kLoads); ++i) {
      std::vector<double> p99, p50, cpu;
      for (std::size_t k = 0; k < ours.size(); ++k) {
        p50.push_back(ours[k].loads[i].latency.p50_us / std::max(1e-9, peer[k].loads[i].latency.p50_us));
        p99.push_back(ours[k].loads[i].latency.p99_us / std::max(1e-9, peer[k].loads[i].latency.p99_us));
        cpu.push_back(ours[k].loads[i].cpu_us_per_delivery / std::max(1e-9, peer[k].loads[i].cpu_us_per_delivery));
      }
      const std::string at = std::to_string(kLoads[i]) + " clients x 1000/s: ";
      print_spread((at + "p50 ratio").c_str(), p50, "x");
      print_spread((at + "p99 ratio").c_str(), p99, "x");
      print_spread((at + "CPU per delivery ratio").c_str(), cpu, "x");
    }
    if (wanted("saturation")) {
      std::vector<double> rate;
      for (std::size_t k = 0; k < ours.size(); ++k) {
        const auto& a = ours[k].saturation->result;
        const auto& b = peer[k].saturation->result;
        rate.push_back((a.deliveries / a.seconds) / std::max(1e-9, b.deliveries / b.seconds));
      }
      print_spread("saturation deliveries/s ratio", rate, "x");
    }
    // What the relay is held to, each on the rounds' median.
    auto median_of = [&](auto figure) {
      std::vector<double> xs;
      for (std::size_t k = 0; k < ours.size(); ++k) xs.push_back(figure(ours[k], peer[k]));
      return spread(xs).median;
    };
    auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    std::printf("\ntargets (medians over the rounds)\n");
    for (std::size_t i = 0; wanted("latency") && i < std::size(kLoads); ++i) {
      const double p99 = median_of([&](const Round& a, const Round&) { return a.loads[i].latency.p99_us; });
      const double peer_p99 = median_of([&](const Round&, const Round& b) { return b.loads[i].latency.p99_us; });
      const double cpu_ratio = median_of([&](const Round& a, const Round& b) {
        return a.loads[i].cpu_us_per_delivery / std::max(1e-9, b.loads[i].cpu_us_per_delivery);
      });
      if (kLoads[i] == 100) {
        std::printf("  %-60s %9.1f us  %s\n", "100 clients x 1000/s: p99 <= 2000 us", p99, verdict(p99 <= 2000));
        // The same bound for the plain TCP relay of the same rounds: where
        // it fails too, the machine does not allow it.
        if (floors.size() == ours.size()) {
          std::vector<double> relayed;
          for (const Floors& f : floors) relayed.push_back(f.at(100).relayed.p99_us);
          const double floor_p99 = spread(relayed).median;
          std::printf("  %-60s %9.1f us  %s\n", "  the same for the TCP floor relayed", floor_p99,
                      verdict(floor_p99 <= 2000));
        }
      }
      // Round by round, as the two ran under the same load of the machine.
      const double p99_ratio = median_of([&](const Round& a, const Round& b) {
        return a.loads[i].latency.p99_us / std::max(1e-9, b.loads[i].latency.p99_us);
      });
      if (kLoads[i] == 10)
        std::printf("  %-60s %9.2fx  %s  (medians %.1f us vs %.1f us)\n", "10 clients x 1000/s: p99 <= node's",
                    p99_ratio, verdict(p99_ratio <= 1), p99, peer_p99);
      if (kLoads[i] <= 10)
        std::printf("  %-60s %9.2fx  %s\n",
                    (std::to_string(kLoads[i]) + " clients x 1000/s: CPU per delivery <= node's").c_str(), cpu_ratio,
                    verdict(cpu_ratio <= 1));
    }
    if (wanted("saturation")) {
      const double rate = median_of([](const Round& a, const Round& b) {
        const auto& x = a.saturation->result;
        const auto& y = b.saturation->result;
        return (x.deliveries / x.seconds) / std::max(1e-9, y.deliveries / y.seconds);
      });
      std::printf("  %-60s %9.2fx  %s\n", "saturation deliveries/s >= 3x node's", rate, verdict(rate >= 3));
      std::printf("  %-60s %12s  %s\n", "order per sender, one order for all (every round)", "", verdict(order_ok));
    }
  }
  return order_ok ? 0 : 1;
}
