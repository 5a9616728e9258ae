/*
 * Closes a client's socket, or leaves that to the thread in a send call when texts own the wire,
 * and reads the head of each protocol frame to learn how many bytes it has and whether it is a
 * close.
 */
#include "websocket/wire.hpp"

namespace tavrel::websocket {

void close_socket(tcp::socket& socket, Wire& wire, bool reset) {
  {
    std::lock_guard lock(wire.mutex);
    wire.closing = true;
    wire.drop_queue();
    // A thread is in a send call, so it closes the socket once it returns; a reset asked by any
    // caller in the meantime is kept.
    if (wire.owner == Wire::Owner::texts_now) {
      wire.close_pending = true;
      wire.reset_on_close = wire.reset_on_close || reset;
      return;
    }
  }
  error_code ignored;
  if (reset) socket.set_option(net::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

void RelaySocket::arm_closing_timer() {
  closing_timer_.expires_after(kClosingTimeout);
  closing_timer_.async_wait([socket = std::weak_ptr<tcp::socket>(socket_), wire = wire_](error_code ec) {
    if (ec) return;
    if (auto alive = socket.lock()) close_socket(*alive, *wire, false);
  });
}

void RelaySocket::follow_frame(Wire& wire, const unsigned char* head, std::size_t got) {
  if (got < 2) return;
  std::size_t header = 2;
  std::uint64_t length = head[1] & 0x7f;
  // For example, head 0x88 0x02 is a close frame with a 2-byte body: header 2, so 4 bytes are
  // left.
  if (length == 126 && got >= 4) {
    header = 4;
    length = (std::uint64_t{head[2]} << 8) | head[3];
  } else if (length == 127 && got >= 10) {
    header = 10;
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | head[i];
  }
  wire.protocol_frame_left = header + static_cast<std::size_t>(length);
  if ((head[0] & 0x0f) == 0x8) {
    wire.closing = true;
    wire.drop_queue();
  }
}

}  // namespace tavrel::websocket
