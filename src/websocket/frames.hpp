#pragma once
// One relayed text as the frames a server sends (unmasked, so the same bytes
// for every client), built once per broadcast and shared by every client's
// queue it is pushed onto.
#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace tavrel::websocket {

struct Frames {
  std::string bytes;
  std::size_t text_size = 0;  // what the queued-bytes bound counts
};
using Text = std::shared_ptr<const Frames>;

// Large texts go out in frames of at most this size; small ones in one.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

// The text message `payload` as one text frame, or as a text frame and
// continuation frames of at most kMaxFrameBytes each.
Text make_text(boost::asio::const_buffer payload);

}  // namespace tavrel::websocket
