/*
 * Exercises BlobStore at fixed times: one-time hand-over of results, dropping by lifetime or page
 * reload, and refusal of results for a page already replaced.
 */
#include "shell/blob_store.h"

#include <gtest/gtest.h>

namespace orvane::shell {
namespace {

using namespace std::chrono_literals;
using Clock = BlobStore::Clock;

// A fixed start time; every call passes its time explicitly, so no real clock is read.
const Clock::time_point t0 = Clock::time_point{} + 1h;

TEST(BlobStore, HandsEachResultOverOnceAndIntact) {
  BlobStore store(15s);
  const auto first = store.put(store.page(), {1, 2, 3}, t0);
  const auto second = store.put(store.page(), BlobStore::Bytes(5000000, 7), t0);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // 3 + 5000000 bytes across both results.
  EXPECT_EQ(store.bytes_held(), 5000003u);

  const auto bytes = store.take(*second);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->size(), 5000000u);
  // take removes the entry, so a second take of the same id finds nothing.
  EXPECT_EQ(store.take(*second), nullptr);
  EXPECT_EQ(store.take("no such id"), nullptr);
  EXPECT_EQ(*store.take(*first), (BlobStore::Bytes{1, 2, 3}));
  EXPECT_TRUE(store.empty());
}

// What happens to a result nobody fetched: the page that asked is gone, or
// the lifetime ran out.
TEST(BlobStore, DropsResultsThePageCanNoLongerFetch) {
  struct Case {
    const char* name;
    std::size_t (*event)(BlobStore&);  // the bytes it reports dropped
    bool kept;
  };
  const Case cases[] = {
      {"nothing happens", [](BlobStore&) -> std::size_t { return 0; }, true},
      {"just inside the lifetime", [](BlobStore& s) { return s.expire(t0 + 15s - 1ms); }, true},
      {"lifetime over", [](BlobStore& s) { return s.expire(t0 + 15s); }, false},
      {"page reloaded", [](BlobStore& s) { return s.new_page(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobStore store(15s);
    const auto id = store.put(store.page(), BlobStore::Bytes(1000, 1), t0);
    ASSERT_TRUE(id);
    // Each event reports either nothing dropped or exactly the 1000 stored bytes.
    EXPECT_EQ(c.event(store), c.kept ? 0u : 1000u);
    EXPECT_EQ(store.take(*id) != nullptr, c.kept);
    // Whether the result was taken or dropped, the store holds nothing afterwards.
    EXPECT_EQ(store.bytes_held(), 0u);
  }
}

TEST(BlobStore, ExpiresOnlyTheOldResultsAndRefusesThoseOfAGonePage) {
  BlobStore store(15s);
  const auto old_result = store.put(store.page(), {1}, t0);
  const auto recent = store.put(store.page(), {2}, t0 + 10s);
  // At t0 + 20s only the result from t0 is past the 15s lifetime; the one from t0 + 10s is 10s
  // old, so 1 byte is reported dropped.
  EXPECT_EQ(store.expire(t0 + 20s), 1u);
  EXPECT_EQ(store.take(*old_result), nullptr);
  EXPECT_NE(store.take(*recent), nullptr);

  // A call the old page made finishes after the reload: nobody will fetch it.
  const auto asked_by = store.page();
  store.new_page();
  // The replaced page's number is refused even for a large result, and nothing is stored.
  EXPECT_FALSE(store.put(asked_by, BlobStore::Bytes(50000000), t0 + 21s));
  EXPECT_TRUE(store.empty());
  // The current page's number is still accepted after the reload.
  EXPECT_TRUE(store.put(store.page(), {3}, t0 + 21s));
}

}  // namespace
}  // namespace orvane::shell
