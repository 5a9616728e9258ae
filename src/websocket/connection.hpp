#pragma once
// One accepted client connection, from its opening handshake to its end.
#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "websocket/registry.hpp"

namespace tavrel::websocket {

// Performs the opening handshake on the connection's own strand (the
// socket's executor) and returns at once. A failed handshake is reported on
// standard error and closes the connection; otherwise the connection takes
// the next id, is registered and relays every text it reads until its
// incoming stream ends.
void handle_connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<PeerRegistry> registry,
                       std::shared_ptr<ConnectionCounter> counter);

}  // namespace tavrel::websocket
