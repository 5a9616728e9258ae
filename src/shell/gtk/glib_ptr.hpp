#pragma once
// Owners for what GLib hands out: a reference to a GObject, a boxed or plain
// allocation with its own free function, a main-loop source. Each gives its
// reference back exactly once, when its owner goes. GTK backend only.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace tavrel::shell {

// A deleter calling `Free`, GLib's or WebKit's release function for the type.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

// Holds one reference counted by `Free` (an `*_unref` or `g_free`).
template <typename T, auto Free>
using GlibPtr = std::unique_ptr<T, FreeWith<Free>>;

// One reference to a GObject: adopts the reference a constructor or a
// "transfer full" getter returned.
template <typename T>
using GObjectPtr = GlibPtr<T, g_object_unref>;

// A reference of our own to an object someone else holds ("transfer none").
template <typename T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

using GBytesPtr = GlibPtr<GBytes, g_bytes_unref>;
using GCharPtr = GlibPtr<gchar, g_free>;

// A main-loop source that is waiting: removed when its owner goes first.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) noexcept : id_(id) {}
  ~SourceId() { reset(); }
  SourceId(SourceId&& other) noexcept : id_(other.release()) {}
  SourceId& operator=(SourceId&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;

  explicit operator bool() const noexcept { return id_ != 0; }

  // The source has run for the last time (its callback returned
  // G_SOURCE_REMOVE): nothing is left to remove.
  guint release() noexcept { return std::exchange(id_, 0u); }
  void reset(guint id = 0) noexcept {
    if (id_ != 0) g_source_remove(id_);
    id_ = id;
  }

 private:
  guint id_ = 0;
};

}  // namespace tavrel::shell
