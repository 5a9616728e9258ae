/*
 * Runs the WebSocket relay inside the test process on an io_context served by four threads, with
 * stderr, and at start stdout, redirected to unlinked temporary files, and drives it with WsClient
 * and RawClient. The fixture records each event the relay reports through its observer under a
 * mutex; join waits for the next registration to learn a client's id, after which the client
 * receives every text broadcast. Tests cover text relaying and its order, frames that are not
 * relayed, misbehaving clients, slow readers past the queue bound, and listener trouble: a taken
 * port, exhausted descriptors, an ended accept loop and dead standard streams.
 */
#include "websocket/relay.hpp"
#include "../support/redirect.hpp"
#include "relay_clients.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <ostream>

namespace tavrel::websocket::testing {
namespace {

namespace net = boost::asio;

// start_relay compares everything the relay wrote on stdout while starting with this line.
constexpr const char* kRunningLine = "WebSocket server running on ws://127.0.0.1:5001\n";

// pread from an own offset reads the file from its start whatever the shared descriptor's
// position, which the redirected stream keeps moving.
std::string read_whole(int fd) {
  std::string out;
  char chunk[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
    if (n <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
    offset += n;
  }
}

int temp_file() {
  char name[] = "/tmp/relay-test-XXXXXX";
  // Unlinked at once, so the file disappears with its last descriptor; only the descriptor is
  // used.
  const int fd = ::mkstemp(name);
  ::unlink(name);
  return fd;
}

// A listener on the relay's port, as another program would hold it.
int listen_on_relay_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  ::inet_pton(AF_INET, kHost, &address.sin_addr);
  // -1 when bind or listen fails, for example while a relay holds the port.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The relay of an earlier test may still be letting go of the port.
bool wait_port_free() {
  // 250 attempts 20 ms apart: about 5 s in all.
  for (int attempt = 0; attempt < 250; ++attempt) {
    const int fd = listen_on_relay_port();
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

template <class Pred>
bool wait_for(Pred pred, Millis timeout = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

using tavrel::test_support::Redirect;

// A relay on 127.0.0.1:5001 served by a small pool, with its standard error
// captured and its registrations observed.
class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_port_free()) << "port 5001 stayed busy";
    // stderr is redirected before any relay starts, so every line it logs lands in stderr_file_.
    stderr_file_ = temp_file();
    stderr_redirect_ = std::make_unique<Redirect>(STDERR_FILENO, stderr_file_);
  }

  void TearDown() override {
    // The relay is stopped before stderr is restored, so its last lines still go to the file.
    stop();
    stderr_redirect_.reset();
    ::close(stderr_file_);
  }

  // Starts the relay and gives what it wrote on standard output meanwhile
  // (nothing when `capture_stdout` is false: fd 1 is left as it is).
  std::string start(bool capture_stdout = true) {
    // A fresh context for each start; stop resets it.
    io_ = std::make_unique<net::io_context>();
    // Like the host's runtime, the pool serves on even with no relay work.
    work_.emplace(net::make_work_guard(*io_));
    RelayOptions options;
    options.address = kHost;
    // The observer may run on any of the pool's threads, so it appends under events_mutex_ and
    // wakes wait_event and join.
    options.observer = [this](const RelayEvent& event) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(event);
      events_changed_.notify_all();
    };
    std::string written;
    if (capture_stdout) {
      const int stdout_file = temp_file();
      {
        // stdout is redirected only while run_relay_server runs, so only what it prints there is
        // captured; Redirect flushes before switching back.
        Redirect redirect(STDOUT_FILENO, stdout_file);
        run_relay_server(*io_, std::move(options));
      }
      written = read_whole(stdout_file);
      ::close(stdout_file);
    } else {
      run_relay_server(*io_, std::move(options));
    }
    // The pool threads start only after run_relay_server has set up its work on the context.
    for (int i = 0; i < 4; ++i) threads_.emplace_back([io = io_.get()] { io->run(); });
    return written;
  }

  // A relay that started listening prints the running line and nothing else on stdout.
  void start_relay() { ASSERT_EQ(start(), kRunningLine); }

  void stop() {
    if (!io_) return;
    // Dropping the guard and stopping the context make run return on every thread; the threads are
    // joined before the context is destroyed so no handler runs on a destroyed context.
    work_.reset();
    io_->stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    io_.reset();  // closes the listener and every connection
  }

  // Reads the whole file each time, so it sees all written so far.
  std::string stderr_text() const { return read_whole(stderr_file_); }

  bool wait_stderr(std::string_view needle, Millis timeout = kWait) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (stderr_text().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::vector<RelayEvent> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  bool wait_event(RelayEvent::Kind kind, ConnectionId id, Millis timeout = kWait) {
    std::unique_lock lock(events_mutex_);
    // Every recorded event is checked, so one that arrived before the call counts too.
    return events_changed_.wait_for(lock, timeout, [&] {
      for (const auto& event : events_)
        if (event.kind == kind && event.id == id) return true;
      return false;
    });
  }

  std::size_t registrations() {
    std::size_t count = 0;
    for (const auto& event : events())
      if (event.kind == RelayEvent::Kind::registered) ++count;
    return count;
  }

  // A client, once the relay has registered it (so it receives every text
  // broadcast from now on), with its id.
  struct Joined {
    std::unique_ptr<WsClient> client;
    ConnectionId id = 0;
  };
  Joined join(WsClient::Options options = {}) {
    // Registrations seen before opening tell which one this client causes: with 2 earlier
    // registrations, the third.
    const std::size_t before = registrations();
    auto client = WsClient::open(std::move(options));
    // EXPECT instead of ASSERT because this function returns a value; a failed open gives a null
    // client.
    EXPECT_TRUE(client) << "handshake failed";
    std::unique_lock lock(events_mutex_);
    std::optional<ConnectionId> id;
    events_changed_.wait_for(lock, kWait, [&] {
      std::size_t seen = 0;
      for (const auto& event : events_) {
        if (event.kind != RelayEvent::Kind::registered) continue;
        // seen counts registered events in order; the one at index before belongs to this client.
        if (seen++ == before) {
          id = event.id;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(id) << "client was not registered";
    // When no registration was seen, the failed EXPECT reports it and the id is 0.
    return {std::move(client), id.value_or(0)};
  }

  // The relay still serves: a fresh client gets its own text back.
  void expect_serving() {
    auto probe = join();
    ASSERT_TRUE(probe.client);
    probe.client->send_text("probe");
    // The relay sends a text back to its sender too, so one client is enough.
    EXPECT_EQ(probe.client->texts(1), std::vector<std::string>{"probe"});
  }

  std::unique_ptr<net::io_context> io_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  int stderr_file_ = -1;
  std::unique_ptr<Redirect> stderr_redirect_;
  std::mutex events_mutex_;
  std::condition_variable events_changed_;
  std::vector<RelayEvent> events_;
};

using One = std::vector<std::string>;

// --- relaying texts --------------------------------------------------------

class AnyPath : public RelayTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AnyPath, SenderGetsItsOwnTextBack) {
  start_relay();
  WsClient::Options options;
  options.target = GetParam();
  auto [client, id] = join(options);
  ASSERT_TRUE(client);
  client->send_text("hello");
  auto message = client->next();
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->text);
  EXPECT_EQ(message->data, "hello");
  // Exactly one copy comes back: nothing more arrives within kQuiet.
  EXPECT_TRUE(client->quiet_for());
}

// The request target takes no part: a path with a query and one with a trailing slash are relayed
// like "/".
INSTANTIATE_TEST_SUITE_P(Paths, AnyPath, ::testing::Values("/", "/scores/live?mat=2&token=x", "/a/b/c/"));

TEST_F(RelayTest, TextFromOneReachesEachClientOnce) {
  start_relay();
  auto a = join(), b = join(), c = join();
  b.client->send_text("from b");
  for (auto* client : {a.client.get(), b.client.get(), c.client.get()}) {
    // Every client, the sender included, gets the text once.
    EXPECT_EQ(client->texts(1), One{"from b"});
    EXPECT_TRUE(client->quiet_for());
  }
}

TEST_F(RelayTest, NearSimultaneousSendersAreSeenInOneOrderByAll) {
  start_relay();
  auto a = join(), b = join(), c = join();
  constexpr int kEach = 300;
  auto send_all = [](WsClient& client, const std::string& tag) {
    for (int i = 0; i < kEach; ++i) client.send_text(tag + std::to_string(i));
  };
  // Two threads queue their sends at once, so their texts interleave at the relay in some order.
  std::thread from_a(send_all, std::ref(*a.client), "a");
  std::thread from_c(send_all, std::ref(*c.client), "c");
  from_a.join();
  from_c.join();

  std::vector<std::vector<std::string>> seen;
  for (auto* client : {a.client.get(), b.client.get(), c.client.get()}) seen.push_back(client->texts(2 * kEach));
  ASSERT_EQ(seen[0].size(), 2u * kEach);
  // b only receives, and must see the same interleaving as both senders.
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  // Each sender's own texts keep their order inside the common one.
  int next_a = 0, next_c = 0;
  for (const auto& text : seen[0]) {
    // A text's first letter picks its counter: a's texts must run a0, a1, ... and c's c0, c1, ...
    // within the common order.
    int& next = text[0] == 'a' ? next_a : next_c;
    EXPECT_EQ(text.substr(1), std::to_string(next++));
  }
}

// More clients than one thread writes to for a broadcast: the others' parts
// go to other threads, and still every client sees one common order.
TEST_F(RelayTest, ManyClientsSeeEveryTextOnceInOneOrder) {
  start_relay();
  constexpr std::size_t kClients = 40;
  constexpr int kEach = 50;
  std::vector<Joined> clients;
  for (std::size_t i = 0; i < kClients; ++i) clients.push_back(join());
  auto send_all = [](WsClient& client, const std::string& tag) {
    for (int i = 0; i < kEach; ++i) client.send_text(tag + std::to_string(i));
  };
  std::thread first(send_all, std::ref(*clients[0].client), "a");
  std::thread last(send_all, std::ref(*clients[kClients - 1].client), "z");
  first.join();
  last.join();

  // Client 0's sequence is the reference that every other client must match exactly.
  const auto expected = clients[0].client->texts(2 * kEach);
  ASSERT_EQ(expected.size(), 2u * kEach);
  for (std::size_t i = 1; i < kClients; ++i) {
    EXPECT_EQ(clients[i].client->texts(2 * kEach), expected) << "client " << i;
  }
  // 20 ms per client keeps the last check short over 40 clients.
  for (const auto& joined : clients) EXPECT_TRUE(joined.client->quiet_for(20ms));
}

// Messages that reach the relay in one TCP segment are taken one after the
// other before anything is sent on; none may be lost, reordered or held back,
// also when more clients wait than one thread sends to.
class BurstInOneWrite : public RelayTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(BurstInOneWrite, ReachesEveryClientInOrder) {
  start_relay();
  std::vector<Joined> clients;
  for (std::size_t i = 0; i < GetParam(); ++i) clients.push_back(join());
  auto sender = RawClient::connect();
  ASSERT_TRUE(sender && sender->upgrade());
  // The joined clients took ids 0 to GetParam() - 1, so the raw sender is GetParam(): with 2
  // clients, id 2.
  ASSERT_TRUE(wait_event(RelayEvent::Kind::registered, GetParam()));
  constexpr int kTexts = 500;
  std::string burst;
  One expected;
  for (int i = 0; i < kTexts; ++i) {
    expected.push_back("t" + std::to_string(i));
    // Each text is a masked final text frame; all 500 are concatenated into one buffer.
    burst += frame(0x81, expected.back(), true);
  }
  // One send, so the relay reads many frames at a time.
  ASSERT_TRUE(sender->send(burst));
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ(clients[i].client->texts(kTexts, kWait * kSlowdown), expected) << "client " << i;
  EXPECT_TRUE(clients[0].client->quiet_for(20ms));
}

INSTANTIATE_TEST_SUITE_P(Clients, BurstInOneWrite, ::testing::Values(2, 40),
                         [](const auto& info) { return std::to_string(info.param) + "_clients"; });

// Clients that go away while texts are being sent out to many: the others
// still get every text once and in order, and the relay serves on.
TEST_F(RelayTest, ClientsLeavingDuringAFanOutHoldUpNobody) {
  start_relay();
  constexpr std::size_t kClients = 40;
  constexpr int kTexts = 300;
  std::vector<Joined> clients;
  for (std::size_t i = 0; i < kClients; ++i) clients.push_back(join());
  // Clients 2, 5, 8, ... 38 leave, 13 of the 40; the sender, client 0, stays.
  auto leaves = [](std::size_t i) { return i % 3 == 2; };
  One expected;
  for (int i = 0; i < kTexts; ++i) expected.push_back("t" + std::to_string(i));
  std::thread sending([&] {
    for (const auto& text : expected) {
      clients[0].client->send_text(text);
      // Short pauses spread the 300 texts over the time the clients leave.
      std::this_thread::sleep_for(100us);
    }
  });
  // Gone with their sockets, unread texts and all, while the texts go out.
  std::vector<ConnectionId> left;
  for (std::size_t i = 0; i < kClients; ++i) {
    if (!leaves(i)) continue;
    // 2 ms apart, the departures fall in the middle of the fan-out.
    std::this_thread::sleep_for(2ms);
    left.push_back(clients[i].id);
    // Destroying the WsClient stops its thread and closes its socket without a close handshake.
    clients[i].client.reset();
  }
  sending.join();
  for (std::size_t i = 0; i < kClients; ++i) {
    if (leaves(i)) continue;
    EXPECT_EQ(clients[i].client->texts(kTexts, kWait * kSlowdown), expected) << "client " << i;
  }
  // Each client that left must be unregistered.
  for (ConnectionId id : left) EXPECT_TRUE(wait_event(RelayEvent::Kind::unregistered, id)) << id;
  // The relay serves a new client afterwards.
  expect_serving();
}

struct WhatFollows {
  const char* name;
  // PrintTo makes gtest show the case by its name.
  std::string bytes;  // sent in the same write as the text
  friend void PrintTo(const WhatFollows& c, std::ostream* os) { *os << c.name; }
};

class TextThen : public RelayTest, public ::testing::WithParamInterface<WhatFollows> {};

// The sender keeps its socket open, so a close or a failed connection waits
// for it for seconds: the text before must not wait with it.
TEST_P(TextThen, TheTextGoesOutAtOnce) {
  start_relay();
  auto bystander = join();
  auto sender = RawClient::connect();
  ASSERT_TRUE(sender && sender->upgrade());
  // The bystander took id 0, so the raw sender is 1.
  ASSERT_TRUE(wait_event(RelayEvent::Kind::registered, 1));
  // The text frame and what follows reach the relay in one write.
  ASSERT_TRUE(sender->send(frame(0x81, "last words", true) + GetParam().bytes));
  // One second, well below the seconds a close or a failed connection can take.
  EXPECT_EQ(bystander.client->texts(1, 1000ms * kSlowdown), One{"last words"});
}

// A masked close, an unmasked text the relay must reject, a ping, and a text frame without fin
// (0x01) that starts a message which never ends.
INSTANTIATE_TEST_SUITE_P(InOneWrite, TextThen,
                         ::testing::Values(WhatFollows{"close", frame(0x88, "", true)},
                                           WhatFollows{"protocol_error", frame(0x81, "unmasked", false)},
                                           WhatFollows{"ping", frame(0x89, "", true)},
                                           WhatFollows{"start_of_a_longer_text", frame(0x01, "part", true)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SendCase {
  const char* name;
  // Drives the sender client; relayed lists the texts every client must then receive, in order.
  std::function<void(WsClient&)> send;
  One relayed;
  friend void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }
};

class WhatIsRelayed : public RelayTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(WhatIsRelayed, ToSenderAndOthersAlike) {
  start_relay();
  auto sender = join(), other = join();
  GetParam().send(*sender.client);
  const One& expected = GetParam().relayed;
  for (auto* client : {sender.client.get(), other.client.get()}) {
    EXPECT_EQ(client->texts(expected.size()), expected);
    EXPECT_TRUE(client->quiet_for());
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, WhatIsRelayed,
                         ::testing::Values(SendCase{"repeat_relayed_twice",
                                                    [](WsClient& c) {
                                                      c.send_text("{\"score\":1}");
                                                      // A text equal to the one before is relayed again,
                                                      // not dropped.
                                                      c.send_text("{\"score\":1}");
                                                    },
                                                    {"{\"score\":1}", "{\"score\":1}"}},
                                           SendCase{"empty_text", [](WsClient& c) { c.send_text(""); }, {""}},
                                           SendCase{"fragments_as_one_message",
                                                    [](WsClient& c) {
                                                      // Three frames that the relay must deliver as one
                                                      // text.
                                                      c.send_fragments({"{\"ref", "eree\":", "\"3\"}"});
                                                    },
                                                    {"{\"referee\":\"3\"}"}},
                                           SendCase{"utf8_unchanged",
                                                    [](WsClient& c) { c.send_text("Juri \xC3\xA9\xE2\x82\xAC"); },
                                                    {"Juri \xC3\xA9\xE2\x82\xAC"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SilentCase {
  const char* name;
  std::function<void(WsClient&)> send;
  // True when the relay must answer the frame with a pong.
  bool answered_with_pong;
  friend void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }
};

class NeverRelayed : public RelayTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(NeverRelayed, AndTheSenderStaysRegistered) {
  start_relay();
  auto sender = join(), other = join();
  GetParam().send(*sender.client);
  // A ping must get a pong; for a pong or a binary frame no answer is awaited.
  if (GetParam().answered_with_pong) {
    EXPECT_TRUE(sender.client->wait_pong());
  }
  EXPECT_TRUE(other.client->quiet_for());
  // A shorter watch suffices once other's kQuiet has gone by.
  EXPECT_TRUE(sender.client->quiet_for(50ms));

  sender.client->send_text("still here");
  EXPECT_EQ(sender.client->texts(1), One{"still here"});
  EXPECT_EQ(other.client->texts(1), One{"still here"});
  // Only registered events: neither client was unregistered by the unrelayed frame.
  for (const auto& event : events()) EXPECT_EQ(event.kind, RelayEvent::Kind::registered);
}

INSTANTIATE_TEST_SUITE_P(Frames, NeverRelayed,
                         ::testing::Values(SilentCase{"binary", [](WsClient& c) { c.send_binary("\x01\x02"); }, false},
                                           SilentCase{"ping", [](WsClient& c) { c.ping(); }, true},
                                           SilentCase{"pong", [](WsClient& c) { c.pong(); }, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayTest, CloseIsAnsweredAndUnregistersOnlyThatClient) {
  start_relay();
  auto leaving = join(), staying = join();
  leaving.client->close();
  // The relay answered the close and the leaving client's reading ended.
  EXPECT_TRUE(leaving.client->close_answered());
  EXPECT_TRUE(wait_event(RelayEvent::Kind::unregistered, leaving.id));

  staying.client->send_text("after close");
  EXPECT_EQ(staying.client->texts(1), One{"after close"});
  // The closed client gets nothing more.
  EXPECT_FALSE(leaving.client->next(kQuiet));
}

TEST_F(RelayTest, LateJoinerGetsOnlyLaterTexts) {
  start_relay();
  auto early = join();
  early.client->send_text("before");
  // Waiting for early's copy ensures "before" was broadcast before late joins.
  ASSERT_EQ(early.client->texts(1), One{"before"});

  auto late = join();
  early.client->send_text("after");
  EXPECT_EQ(late.client->texts(1), One{"after"});
  EXPECT_TRUE(late.client->quiet_for());
}

// Every descriptor of ours bound to the relay port: the listener and the
// relay's side of each accepted connection.
std::vector<int> relay_port_descriptors() {
  std::vector<int> fds;
  // Each entry's name in /proc/self/fd is a descriptor number; getsockname fails on non-sockets,
  // which are skipped, and client sockets have other local ports, so only the relay's side matches
  // 5001.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
        ntohs(local.sin_port) == 5001) {
      fds.push_back(fd);
    }
  }
  return fds;
}

TEST_F(RelayTest, ProgramsStartedLaterInheritNoRelaySocket) {
  start_relay();
  auto a = join();
  auto b = join();
  a.client->send_text("x");
  ASSERT_EQ(b.client->texts(1), One{"x"});
  const auto fds = relay_port_descriptors();
  // The listener plus the relay's side of a's and b's connections.
  ASSERT_GE(fds.size(), 3u) << "listener and two accepted connections";
  // Each must carry FD_CLOEXEC so a program started with exec does not inherit it.
  for (int fd : fds) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
}

TEST_F(RelayTest, IdsCountUpAndAreNeverReused) {
  start_relay();
  auto first = join();
  // The first client registered gets id 0.
  EXPECT_EQ(first.id, 0u);
  first.client->close();
  ASSERT_TRUE(wait_event(RelayEvent::Kind::unregistered, 0));

  // A failed handshake takes no id.
  auto plain = RawClient::connect();
  ASSERT_TRUE(plain);
  // A request with no Upgrade header fails the handshake and the relay closes.
  plain->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(plain->read_until_closed().closed);

  auto second = join();
  // Id 1 follows although a connection came between, and 0 is not handed out again.
  EXPECT_EQ(second.id, 1u);
  auto third = join();
  EXPECT_EQ(third.id, 2u);
}

// --- clients that misbehave -----------------------------------------------

TEST_F(RelayTest, PlainHttpRequestIsClosedAndLogged) {
  start_relay();
  auto browser = RawClient::connect();
  ASSERT_TRUE(browser);
  ASSERT_TRUE(browser->send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:5001\r\n\r\n"));
  const auto answer = browser->read_until_closed();
  EXPECT_TRUE(answer.closed);
  // The relay answers with a 4xx status before closing.
  EXPECT_EQ(answer.bytes.rfind("HTTP/1.1 4", 0), 0u) << answer.bytes;
  EXPECT_TRUE(wait_stderr("WebSocket upgrade failed: "));
  // A failed handshake registers nothing.
  EXPECT_TRUE(events().empty());
  expect_serving();
}

TEST_F(RelayTest, ClientDroppingOutOfHandshakeIsLogged) {
  start_relay();
  {
    auto quitter = RawClient::connect();
    ASSERT_TRUE(quitter);
    // The scope ends mid-head, so the socket closes before the request is complete.
    ASSERT_TRUE(quitter->send("GET / HTTP/1.1\r\nUpgrade: websocket\r\n"));
  }
  EXPECT_TRUE(wait_stderr("WebSocket upgrade failed: "));
  expect_serving();
}

TEST_F(RelayTest, SilentTcpClientsBlockNobody) {
  start_relay();
  auto silent = RawClient::connect();
  auto half_request = RawClient::connect();
  ASSERT_TRUE(silent && half_request);
  // The head lacks its closing blank line, so the relay keeps waiting for the rest.
  ASSERT_TRUE(half_request->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));

  auto a = join(), b = join();
  ASSERT_TRUE(a.client && b.client);
  a.client->send_text("despite silence");
  EXPECT_EQ(b.client->texts(1), One{"despite silence"});
  EXPECT_EQ(a.client->texts(1), One{"despite silence"});
  // Nothing is logged while these two keep waiting.
  EXPECT_EQ(stderr_text(), "");
}

struct BadFrame {
  const char* name;
  std::string bytes;
  friend void PrintTo(const BadFrame& c, std::ostream* os) { *os << c.name; }
};

class ReadError : public RelayTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(ReadError, EndsOnlyThatConnection) {
  start_relay();
  auto bystander = join();
  auto offender = RawClient::connect();
  ASSERT_TRUE(offender && offender->upgrade());
  // The bystander took id 0, so the offender is 1.
  ASSERT_TRUE(wait_event(RelayEvent::Kind::registered, 1));

  offender->send(GetParam().bytes);
  const auto answer = offender->read_until_closed();
  EXPECT_TRUE(answer.closed);
  // The relay fails the connection with a close frame of its own.
  EXPECT_EQ(answer.bytes.substr(0, 1), "\x88");
  offender.reset();  // as any client does once the relay has closed
  EXPECT_TRUE(wait_event(RelayEvent::Kind::unregistered, 1));

  EXPECT_TRUE(bystander.client->quiet_for());
  bystander.client->send_text("unaffected");
  EXPECT_EQ(bystander.client->texts(1), One{"unaffected"});
}

// Each breaks a rule the relay enforces: masking, the message size limit (one past
// kMaxMessageBytes is declared, with no payload sent), UTF-8 in text, and a continuation frame
// (0x80) with no message to continue.
INSTANTIATE_TEST_SUITE_P(Frames, ReadError,
                         ::testing::Values(BadFrame{"unmasked_text", frame(0x81, "hi", false)},
                                           BadFrame{"frame_longer_than_a_message_may_be",
                                                    frame(0x81, "", true, std::uint64_t{kMaxMessageBytes} + 1)},
                                           BadFrame{"text_not_utf8", frame(0x81, "\xff\xfe", true)},
                                           BadFrame{"continuation_without_start", frame(0x80, "x", true)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayTest, FailedClientThatKeepsItsSocketOpenIsStillUnregistered) {
  start_relay();
  auto bystander = join();
  auto offender = RawClient::connect();
  ASSERT_TRUE(offender && offender->upgrade());
  // An unmasked text; the offender keeps its socket open after reading the relay's end of the
  // connection.
  offender->send(frame(0x81, "hi", false));
  EXPECT_TRUE(offender->read_until_closed().closed);
  // The relay waits a bounded time for the client's end of the connection.
  EXPECT_TRUE(wait_event(RelayEvent::Kind::unregistered, 1, 6s));
  bystander.client->send_text("unaffected");
  EXPECT_EQ(bystander.client->texts(1), One{"unaffected"});
}

TEST_F(RelayTest, MessageAtTheSizeLimitIsRelayed) {
  start_relay();
  WsClient::Options options;
  options.keep_bytes = 16;
  auto sender = join(options);
  // Only 16 bytes of the echo are kept, while size still reports the whole length.
  sender.client->send_text(std::string(kMaxMessageBytes, 'a'));
  auto message = sender.client->next(10s * kSlowdown);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->text);
  EXPECT_EQ(message->size, kMaxMessageBytes);
  EXPECT_EQ(message->data, std::string(16, 'a'));
}

TEST_F(RelayTest, OversizeFragmentedMessageEndsOnlyItsConnection) {
  start_relay();
  auto bystander = join();
  auto sender = join();
  // Sent in 4 KiB frames: the relay sees the excess only once the sum passes.
  sender.client->send_text(std::string(kMaxMessageBytes + 1, 'a'));
  // The relay fails the sender's connection once the sum passes kMaxMessageBytes; the bystander
  // gets none of it.
  EXPECT_TRUE(sender.client->wait_ended(10s * kSlowdown));
  EXPECT_TRUE(wait_event(RelayEvent::Kind::unregistered, sender.id));
  EXPECT_TRUE(bystander.client->quiet_for());
  bystander.client->send_text("unaffected");
  EXPECT_EQ(bystander.client->texts(1), One{"unaffected"});
}

TEST_F(RelayTest, StalledReaderDelaysNobodyAndIsCutOffPastTheBound) {
  start_relay();
  WsClient::Options counting;
  counting.keep_bytes = 16;
  auto sender = join(counting), watcher = join(counting);
  WsClient::Options stalled_options;
  stalled_options.reading = false;
  // No reading and a 4096-byte receive buffer make the kernel hold little, so the relay's own
  // queue for this client fills.
  stalled_options.receive_buffer = 4096;
  auto stalled = join(stalled_options);

  // Enough to fill the kernel's buffers for the stalled client and then its
  // queue past the bound.
  constexpr std::size_t kText = 64 * 1024;
  // kMaxQueuedBytes / 65536 texts reach the bound and 256 more pass it: a 16 MiB bound gives 256 +
  // 256 = 512 texts.
  constexpr std::size_t kCount = kMaxQueuedBytes / kText + 256;
  for (std::size_t i = 0; i < kCount; ++i) {
    std::string text(kText, '.');
    const std::string seq = std::to_string(i);
    // Each text starts with its sequence number, so order is checked from the kept bytes.
    text.replace(0, seq.size(), seq);
    sender.client->send_text(std::move(text));
  }
  // The others get everything, in order, while the stalled one lags.
  for (auto* client : {sender.client.get(), watcher.client.get()}) {
    for (std::size_t i = 0; i < kCount; ++i) {
      auto message = client->next();
      ASSERT_TRUE(message) << "message " << i << " did not arrive";
      const std::string seq = std::to_string(i);
      // The 16 bytes kept are enough for the number.
      ASSERT_EQ(message->data.substr(0, seq.size()), seq);
    }
  }
  EXPECT_TRUE(wait_event(RelayEvent::Kind::unregistered, stalled.id));
  // The cut-off line names the stalled client's id.
  EXPECT_TRUE(wait_stderr("WebSocket client " + std::to_string(stalled.id) + " cut off: "));

  sender.client->send_text("after the cut");
  EXPECT_EQ(watcher.client->texts(1), One{"after the cut"});
  EXPECT_EQ(sender.client->texts(1), One{"after the cut"});
}

// What a reading client is sent while a largest message is still on its way
// to it: none of it may cut it off.
struct BigCase {
  const char* name;
  // PrintTo makes gtest show the case by its name.
  std::vector<std::size_t> sizes;  // sent in this order by one client
  friend void PrintTo(const BigCase& c, std::ostream* os) { *os << c.name; }
};

class ReadingClientsGetBigMessages : public RelayTest, public ::testing::WithParamInterface<BigCase> {};

TEST_P(ReadingClientsGetBigMessages, AndStayRegistered) {
  start_relay();
  WsClient::Options counting;
  counting.keep_bytes = 16;
  auto sender = join(counting), watcher = join(counting);
  const auto& sizes = GetParam().sizes;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string text(sizes[i], '.');
    const std::string seq = std::to_string(i) + ":";
    // The "i:" prefix is cut to the text's length, so a size smaller than the prefix still works.
    text.replace(0, std::min(seq.size(), text.size()), seq.substr(0, text.size()));
    sender.client->send_text(std::move(text));
  }
  for (auto* client : {sender.client.get(), watcher.client.get()}) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      auto message = client->next(20s * kSlowdown);
      ASSERT_TRUE(message) << "message " << i << " did not arrive";
      EXPECT_EQ(message->size, sizes[i]);
      const std::string seq = std::to_string(i) + ":";
      // Trimmed the same way as when sending.
      EXPECT_EQ(message->data.substr(0, seq.size()), seq.substr(0, sizes[i]));
    }
  }
  // No cut-off or other line is logged.
  EXPECT_EQ(stderr_text(), "");
  for (const auto& event : events()) EXPECT_EQ(event.kind, RelayEvent::Kind::registered);
}

// The small texts sent around the largest ones.
constexpr std::size_t kSmall = 300;
INSTANTIATE_TEST_SUITE_P(Sizes, ReadingClientsGetBigMessages,
                         ::testing::Values(BigCase{"largest_then_small_texts",
                                                   {kMaxMessageBytes, kSmall, kSmall, kSmall, kSmall, kSmall}},
                                           BigCase{"two_largest_back_to_back_then_small",
                                                   {kMaxMessageBytes, kMaxMessageBytes, kSmall, kSmall, kSmall}},
                                           BigCase{"small_largest_small", {kSmall, kMaxMessageBytes, kSmall}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the listener ----------------------------------------------------------

TEST_F(RelayTest, PortTakenReportsFailedToBindAndTheProcessGoesOn) {
  // Holds the port as another program would, so the relay's bind fails.
  const int other_program = listen_on_relay_port();
  ASSERT_GE(other_program, 0);
  // Nothing on stdout: the running line is not printed.
  EXPECT_EQ(start(), "");
  const std::string errors = stderr_text();
  EXPECT_EQ(errors.rfind("Failed to bind: ", 0), 0u) << errors;
  EXPECT_EQ(errors.back(), '\n');
  // The bind failure is one line, ending with a newline.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);

  // The runtime still runs other work; no client reaches a relay.
  std::promise<void> ran;
  // The pool still runs handlers posted to it.
  net::post(*io_, [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kWait), std::future_status::ready);
  auto client = RawClient::connect();
  ASSERT_TRUE(client);
  client->send(
      "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  // The connection lands in the test's own listener, which never accepts, so the request stays
  // unanswered.
  EXPECT_EQ(client->read_until_closed(kQuiet).bytes, "");
  EXPECT_TRUE(events().empty());
  ::close(other_program);
}

// Searches again one past each match, so overlapping matches are counted.
std::size_t count_of(const std::string& haystack, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

TEST_F(RelayTest, RunsOutOfDescriptorsThenAcceptsAgain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own runtime opens descriptors (pipes) as it goes and
  // ends the process when none is left.
  GTEST_SKIP() << "not under a sanitizer";
#endif
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  // The soft limit drops to 256, or to the hard limit if that is lower.
  lowered.rlim_cur = std::min<rlim_t>(original.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  start_relay();
  rlimit raised{};
  getrlimit(RLIMIT_NOFILE, &raised);
  // The test expects start_relay to have raised the soft limit to the hard limit.
  EXPECT_EQ(raised.rlim_cur, original.rlim_max);

  auto early = join();
  constexpr const char* kLine = "WebSocket accept failed: ";
  // Two episodes: each writes its line once however often the relay retries.
  for (std::size_t episode = 1; episode <= 2; ++episode) {
    SCOPED_TRACE("episode " + std::to_string(episode));
    // The socket exists before the fillers, so the connect later needs no descriptor.
    auto late = RawClient::unconnected();
    ASSERT_TRUE(late);
    // Use up every descriptor the soft limit allows.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    // The 100000 cap ends the loop even if the limit is far higher.
    for (int i = 0; i < 100000; ++i) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fillers.push_back(fd);
    }
    // Completes in the kernel's backlog; the relay's accept then fails.
    const bool connected = late->connect_to_relay();
    // Episode n expects n lines in all, as earlier episodes' lines stay in the file.
    const bool logged = connected && wait_for([&] { return count_of(stderr_text(), kLine) >= episode; });
    // Several back-offs go by.
    std::this_thread::sleep_for(std::chrono::milliseconds(6 * kAcceptBackoffMillis));
    // Descriptors and limit are restored before the assertions, so a failed check does not leave
    // the process without descriptors.
    for (int fd : fillers) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(logged);
    EXPECT_EQ(count_of(stderr_text(), kLine), episode) << stderr_text();

    EXPECT_TRUE(late->upgrade());
    // Ids follow early's: with early at 0, the late clients get 1 and 2.
    EXPECT_TRUE(wait_event(RelayEvent::Kind::registered, early.id + episode));
    early.client->send_text("still accepting");
    EXPECT_EQ(early.client->texts(1), One{"still accepting"});
  }
}

// The relay's listening socket, or -1 once it is closed.
int relay_listener() {
  for (int fd : relay_port_descriptors()) {
    int listening = 0;
    socklen_t len = sizeof listening;
    // SO_ACCEPTCONN is non-zero only for a listening socket.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) return fd;
  }
  return -1;
}

// The accept loop lets go of the counter when it ends; a connection still
// in its handshake then holds the last handle.
TEST_F(RelayTest, HandshakeFinishingAfterTheAcceptLoopEndedIsRegistered) {
  start_relay();
  auto early = join();
  auto handshaking = RawClient::connect();
  ASSERT_TRUE(handshaking);
  // Listener, the early client's connection and the handshaking one.
  ASSERT_TRUE(wait_for([] { return relay_port_descriptors().size() >= 3; }));

  const int listener = relay_listener();
  ASSERT_GE(listener, 0);
  // Linux fails a pending accept on a listener shut down for reading.
  ASSERT_EQ(::shutdown(listener, SHUT_RD), 0);
  // The relay logs that its accept loop ended.
  EXPECT_TRUE(wait_stderr("WebSocket server stopped accepting: "));
  // The listener's descriptor disappears once the ended loop closes it.
  ASSERT_TRUE(wait_for([] { return relay_listener() < 0; })) << "the accept loop did not end";

  // The handshake begun before the loop ended still completes and registers.
  ASSERT_TRUE(handshaking->upgrade());
  EXPECT_TRUE(wait_event(RelayEvent::Kind::registered, early.id + 1));
  early.client->send_text("after the accept loop");
  EXPECT_EQ(early.client->texts(1), One{"after the accept loop"});
  // With the listener closed, connect fails and open gives nullptr.
  EXPECT_FALSE(WsClient::open()) << "no new client is accepted";
}

struct DeadStream {
  const char* name;
  // Opened by each case; the test closes it.
  std::function<int()> open;  // the descriptor fds 1 and 2 become
  friend void PrintTo(const DeadStream& c, std::ostream* os) { *os << c.name; }
};

class AbsentStandardStreams : public RelayTest, public ::testing::WithParamInterface<DeadStream> {};

TEST_P(AbsentStandardStreams, AreSkipped) {
  const int dead = GetParam().open();
  ASSERT_GE(dead, 0);
  {
    Redirect no_stdout(STDOUT_FILENO, dead);
    // start(false) leaves stdout on the dead descriptor, so the running line goes nowhere.
    start(false);
  }
  {
    Redirect no_stderr(STDERR_FILENO, dead);
    auto browser = RawClient::connect();
    ASSERT_TRUE(browser);
    // This bad request makes the relay log an upgrade failure, now to the dead stderr.
    browser->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // The line is written before the connection is closed.
    EXPECT_TRUE(browser->read_until_closed().closed);
  }
  ::close(dead);
  // The relay serves on after both failed writes.
  expect_serving();
}

INSTANTIATE_TEST_SUITE_P(Streams, AbsentStandardStreams,
                         ::testing::Values(DeadStream{"pipe_nobody_reads",
                                                      [] {
                                                        int ends[2];
                                                        // With the read end closed, nobody can read what is
                                                        // written to the pipe.
                                                        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
                                                        ::close(ends[0]);
                                                        return ends[1];
                                                      }},
                                           DeadStream{"descriptor_not_writable",
                                                      [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::websocket::testing
