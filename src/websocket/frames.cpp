/*
 * Encodes a received text payload as unmasked server frames, ready to copy to any client's socket.
 * The first frame is marked text, later frames are continuations, and only the last frame has FIN
 * set. It is shared, so one encoding serves every queue.
 */
#include "websocket/frames.hpp"

#include <algorithm>
#include <cstdint>

namespace tavrel::websocket {
namespace {

void append_frame(std::string& out, bool first, bool fin, const char* data, std::size_t size) {
  // 0x80 sets FIN, and opcode 1 marks the first frame as text (0 means continuation). The mask bit
  // stays clear.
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

}  // namespace

Text make_text(boost::asio::const_buffer payload) {
  const char* data = static_cast<const char*>(payload.data());
  std::size_t rest = payload.size();
  auto frames = std::make_shared<Frames>();
  frames->text_size = rest;
  // Ten bytes is the largest header (2 + 8), counted for every frame.
  frames->bytes.reserve(rest + 10 * (rest / kMaxFrameBytes + 1));
  bool first = true;
  // A do-while, so an empty payload still yields one frame, 0x81 0x00. 150 KiB gives three frames:
  // 64, 64 and 22 KiB.
  do {
    const std::size_t size = std::min(rest, kMaxFrameBytes);
    rest -= size;
    append_frame(frames->bytes, first, rest == 0, data, size);
    data += size;
    first = false;
  } while (rest > 0);
  return frames;
}

}  // namespace tavrel::websocket
