// The GLib owners give back exactly what they hold, once.
#include "shell/gtk/glib_ptr.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace tavrel::shell {
namespace {

// Counts the finalizations of the objects it watches.
struct Finalized {
  int count = 0;
  // A weak reference adds no reference of its own; its callback runs at finalization and counts
  // it.
  void watch(GObject* object) {
    g_object_weak_ref(
        object, [](gpointer data, GObject*) { ++static_cast<Finalized*>(data)->count; }, this);
  }
};

TEST(GObjectPtr, OwnerGivesBackItsReferenceAndRetainTakesOneOfItsOwn) {
  Finalized finalized;
  // g_object_new hands back one reference, which the owner below adopts.
  auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  finalized.watch(object);
  {
    GObjectPtr<GObject> owner(object);
    {
      // retain adds a reference, so dropping 'second' must leave the object alive.
      const GObjectPtr<GObject> second = retain(object);
      EXPECT_EQ(second.get(), object);
    }
    EXPECT_EQ(finalized.count, 0) << "the retained reference was not the owner's";
    // The move hands the single reference on, so the object is finalized once, when 'moved' leaves
    // its scope.
    GObjectPtr<GObject> moved = std::move(owner);
    EXPECT_EQ(finalized.count, 0);
  }
  EXPECT_EQ(finalized.count, 1);
}

TEST(GlibPtr, FreesBoxedAndPlainAllocations) {
  int freed = 0;
  {
    // The free function runs when the bytes are released, raising 'freed' to 1.
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        "x", 1, [](gpointer data) { ++*static_cast<int*>(data); }, &freed));
    const GCharPtr text(g_strdup("text"));
    EXPECT_STREQ(text.get(), "text");
  }
  EXPECT_EQ(freed, 1);
}

gboolean count_run(gpointer data) {
  ++*static_cast<int*>(data);
  return G_SOURCE_REMOVE;
}

void run_pending() {
  // Runs at most 100 ready iterations without blocking; FALSE means it never waits when nothing is
  // ready.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

TEST(SourceId, WaitingSourceGoesWithItsOwner) {
  int runs = 0;
  { const SourceId waiting(g_idle_add(count_run, &runs)); }
  run_pending();
  EXPECT_EQ(runs, 0);

  SourceId kept(g_idle_add(count_run, &runs));
  SourceId moved = std::move(kept);
  EXPECT_FALSE(kept);
  EXPECT_TRUE(moved);
  run_pending();
  EXPECT_EQ(runs, 1);
  // The source removed itself: the owner only forgets it (removing it again would warn).
  moved.release();
}

TEST(SourceId, ResetRemovesTheWaitingSourceAndKeepsTheNewOne) {
  int first = 0, second = 0;
  SourceId source(g_idle_add(count_run, &first));
  // reset removes the first source, which never runs, and keeps the second.
  source.reset(g_idle_add(count_run, &second));
  run_pending();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  source.release();
}

}  // namespace
}  // namespace tavrel::shell
