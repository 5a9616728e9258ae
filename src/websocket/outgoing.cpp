#include "websocket/outgoing.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/uio.h>
#include <cerrno>
#include <functional>
#include <utility>

namespace tavrel::websocket {
namespace {

// Texts that one socket write takes at most.
constexpr std::size_t kBatchTexts = 64;

}  // namespace

Outgoing::Outgoing(std::shared_ptr<tcp::socket> socket)
    : socket_(std::move(socket)), strand_(socket_->get_executor()), wire_(std::make_shared<Wire>()) {}

void Outgoing::start() {
  fd_ = socket_->native_handle();
  std::lock_guard lock(wire_->mutex);
  wire_->framing = true;
  wire_->resume_texts = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->relay_writer();
  };
}

void Outgoing::relay_writer() {
  std::unique_lock lock(wire_->mutex);
  wire_->send_promised = false;
  if (wire_->owner != Wire::Owner::none || !wire_->framing) return;
  wire_->owner = Wire::Owner::texts_now;
  drain(lock);
}

void Outgoing::cut_off() {
  {
    std::lock_guard lock(wire_->mutex);
    wire_->closing = true;
    wire_->drop_queue();
  }
  net::post(strand_, [self = shared_from_this()] { close_socket(*self->socket_, *self->wire_, true); });
}

// With the wire ours (texts_now) and its lock held: writes batches until the
// queue is empty or the socket would block.
void Outgoing::drain(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (wire_->closing) wire_->drop_queue();
    // A pong or a close waiting goes before the next batch.
    if (wire_->queue.empty() || wire_->held_protocol_write) break;
    while (!wire_->queue.empty() && batch_.size() < kBatchTexts) {
      // Being written now: no longer counted against the bound.
      wire_->queued_bytes -= wire_->queue.front()->text_size;
      batch_.push_back(std::move(wire_->queue.front()));
      wire_->queue.pop_front();
    }
    batch_sent_ = 0;
    lock.unlock();
    const bool done = write_now();
    lock.lock();
    if (!done && !wire_->closing) {
      wire_->owner = Wire::Owner::texts_waiting;
      lock.unlock();
      net::post(strand_, [self = shared_from_this()] { self->write_rest(); });
      return;
    }
    batch_.clear();
  }
  let_go(lock);
}

// True once the batch is written, or failed (then it is dropped for this
// client only); false when the socket takes no more for now.
bool Outgoing::write_now() {
  iovec parts[kBatchTexts];
  for (;;) {
    std::size_t count = 0;
    std::size_t skip = batch_sent_;
    for (const Text& text : batch_) {
      const std::string& bytes = text->bytes;
      if (skip >= bytes.size()) {
        skip -= bytes.size();
        continue;
      }
      parts[count++] = {const_cast<char*>(bytes.data()) + skip, bytes.size() - skip};
      skip = 0;
    }
    if (count == 0) return true;
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      batch_sent_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }
}

// On the strand: the rest of the batch, once the socket takes it.
void Outgoing::write_rest() {
  std::vector<net::const_buffer> rest;
  std::size_t skip = batch_sent_;
  for (const Text& text : batch_) {
    const std::string& bytes = text->bytes;
    if (skip >= bytes.size()) {
      skip -= bytes.size();
      continue;
    }
    rest.emplace_back(bytes.data() + skip, bytes.size() - skip);
    skip = 0;
  }
  net::async_write(*socket_, std::move(rest), [self = shared_from_this()](error_code, std::size_t) {
    // A failed send drops these texts for this client only.
    self->batch_.clear();
    std::unique_lock lock(self->wire_->mutex);
    self->wire_->owner = Wire::Owner::texts_now;
    self->drain(lock);
  });
}

// Gives the wire back, to a protocol write held meanwhile if there is one,
// and closes the socket if that was asked while we were writing.
void Outgoing::let_go(std::unique_lock<std::mutex>& lock) {
  std::function<void()> held = std::move(wire_->held_protocol_write);
  wire_->held_protocol_write = nullptr;
  wire_->owner = held ? Wire::Owner::protocol : Wire::Owner::none;
  const bool close = std::exchange(wire_->close_pending, false);
  const bool reset = wire_->reset_on_close;
  lock.unlock();
  if (held) net::post(strand_, [self = shared_from_this(), held = std::move(held)] { held(); });
  if (close) {
    net::post(strand_, [self = shared_from_this(), reset] { close_socket(*self->socket_, *self->wire_, reset); });
  }
}

}  // namespace tavrel::websocket
