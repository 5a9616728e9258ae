#pragma once
// The scoring relay: a WebSocket server that sends every text message any
// client sends to every connected client, the sender included.
//
// Its parts: server.cpp (run_relay_server, the accept loop), registry.hpp
// (PeerRegistry, ConnectionCounter), connection.* (handle_connection: the
// opening handshake, registration and relay_reader), fan_out.* (broadcast_text
// and the threads that send it), outgoing.* (a connection's outgoing queue and
// relay_writer), frames.* (a text as the frames sent to every client) and
// wire.* (the socket shared with the protocol implementation, and what that
// sharing relies on).
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrel::websocket {

// Names one registered connection; given out 0, 1, 2 ... and never reused.
using ConnectionId = std::uint64_t;

// Largest incoming message; a larger one ends the sender's connection.
inline constexpr std::size_t kMaxMessageBytes = 64u * 1024 * 1024;

// Bytes of texts that may wait for one client behind the text being sent to
// it. A client that stops reading while others keep sending is cut off here
// instead of growing without end; a reading client that is sent one largest
// message and gets more texts meanwhile stays well below it.
inline constexpr std::size_t kMaxQueuedBytes = 2 * kMaxMessageBytes + 8u * 1024 * 1024;

inline constexpr int kListenBacklog = 1024;

// Back-off before accepting again after the process ran out of descriptors
// or buffers.
inline constexpr int kAcceptBackoffMillis = 100;

struct RelayEvent {
  enum class Kind { registered, unregistered };
  Kind kind;
  ConnectionId id;
};

struct RelayOptions {
  // Read as an IPv4 address, never looked up as a name.
  std::string address = "0.0.0.0";
  std::uint16_t port = 5001;
  // Told of every registration and removal, on a relay thread, while the
  // relay holds its own locks: it must return quickly and never call back.
  std::function<void(const RelayEvent&)> observer;
};

// Binds the listener, writes the "running" line and starts accepting on `io`;
// returns once the listener is bound (or binding failed, reported on
// standard error). Connections are then served by whatever threads run `io`
// until the context is stopped or destroyed. Safe to call from any thread.
void run_relay_server(boost::asio::io_context& io, RelayOptions options = {});

}  // namespace tavrel::websocket
