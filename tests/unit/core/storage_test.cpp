/*
 * Checks LayoutStorage, a store of layout snapshots keyed by id and reached through coroutines.
 * Saving replaces an entry with the same id, get and remove report when an id is absent, and
 * replace_snapshots swaps the whole content, keeping the last snapshot for each repeated id. The
 * first two tests drive each call with run_coroutine. The last runs one replacing coroutine beside
 * eight listing ones on a four-thread io_context and counts any listing that shows a mixed or
 * partial set.
 */
#include "core/storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "unit/core/run_coroutine.hpp"

namespace tessaframe::core {
namespace {

namespace asio = boost::asio;
using testing::run_coroutine;

// Distinct ids without depending on the random generator.
Uuid id_of(int n) {
  // n is stored in the last two bytes, high byte first. For example, 1000 becomes 0x03 in byte 14
  // and 0xE8 in byte 15, so any n up to 65535 gets its own pair.
  Uuid id;
  id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  id.bytes[15] = static_cast<std::uint8_t>(n);
  return id;
}

LayoutSnapshot make_snapshot(Uuid id, std::string name, std::size_t window_count = 0) {
  LayoutSnapshot s;
  s.id = id;
  s.name = std::move(name);
  s.created_at = util::Timestamp{};
  for (std::size_t i = 0; i < window_count; ++i) {
    LayoutWindowState w;
    // Builds window ids of the form "Live:W/i:i", so each window in a snapshot is distinct. All
    // other window fields keep their defaults.
    w.window_id = "Live:W/" + std::to_string(i) + ":" + std::to_string(i);
    s.windows.push_back(std::move(w));
  }
  return s;
}

// A set shows only which names occur, not how many times, so callers that care about counts check
// the size as well.
std::set<std::string> names(const std::vector<LayoutSnapshot>& snapshots) {
  std::set<std::string> out;
  for (const auto& s : snapshots) out.insert(s.name);
  return out;
}

TEST(LayoutStorage, SaveGetRemove) {
  LayoutStorage store;
  const Uuid a = id_of(1);
  const Uuid b = id_of(2);

  EXPECT_TRUE(run_coroutine(store.list_snapshots()).empty());
  EXPECT_FALSE(run_coroutine(store.get_snapshot(a)).has_value());

  run_coroutine(store.save_snapshot(make_snapshot(a, "first", 1)));
  run_coroutine(store.save_snapshot(make_snapshot(b, "other")));
  // This save reuses id a, so the store still holds 2 entries, not 3.
  run_coroutine(store.save_snapshot(make_snapshot(a, "second", 2)));

  const auto listed = run_coroutine(store.list_snapshots());
  EXPECT_EQ(listed.size(), 2u);
  const auto got = run_coroutine(store.get_snapshot(a));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->name, "second");  // the later save replaced the earlier one
  EXPECT_EQ(got->windows.size(), 2u);

  // Removing an id that was never saved returns false and leaves the content as it was.
  EXPECT_FALSE(run_coroutine(store.remove_snapshot(id_of(3))));
  EXPECT_EQ(run_coroutine(store.list_snapshots()).size(), 2u);
  EXPECT_TRUE(run_coroutine(store.remove_snapshot(a)));
  // A second removal of the same id returns false, because the first one already took it out.
  EXPECT_FALSE(run_coroutine(store.remove_snapshot(a)));
  EXPECT_EQ(names(run_coroutine(store.list_snapshots())), std::set<std::string>{"other"});
}

TEST(LayoutStorage, ReplaceDropsEverythingAndKeepsTheLastOfOneId) {
  LayoutStorage store;
  const Uuid kept = id_of(1);
  const Uuid dup = id_of(2);
  run_coroutine(store.save_snapshot(make_snapshot(kept, "old")));

  // The new list holds dup twice, so 3 inputs give 2 entries. "old" disappears because replacing
  // does not merge with the previous content.
  run_coroutine(store.replace_snapshots(
      {make_snapshot(dup, "dup-1"), make_snapshot(id_of(3), "x"), make_snapshot(dup, "dup-2")}));
  EXPECT_EQ(names(run_coroutine(store.list_snapshots())), (std::set<std::string>{"dup-2", "x"}));
  EXPECT_FALSE(run_coroutine(store.get_snapshot(kept)).has_value());

  run_coroutine(store.replace_snapshots({}));
  EXPECT_TRUE(run_coroutine(store.list_snapshots()).empty());
}

// An import beside a stream of listings: every listing shows one whole set,
// never a mix or a half-filled store.
TEST(LayoutStorage, ListingBesideReplaceIsNeverTorn) {
  constexpr int kThreads = 4;
  // set_b gets one extra entry below, so a partly filled store shows up as a wrong size even when
  // all its names agree.
  constexpr int kSetSize = 50;
  constexpr int kListers = 8;
  constexpr int kListingsEach = 200;

  std::vector<LayoutSnapshot> set_a, set_b;
  for (int i = 0; i < kSetSize; ++i) {
    set_a.push_back(make_snapshot(id_of(i), "a"));
    set_b.push_back(make_snapshot(id_of(1000 + i), "b"));
  }
  set_b.push_back(make_snapshot(id_of(2000), "b"));  // the sizes differ too

  LayoutStorage store;
  run_coroutine(store.replace_snapshots(set_a));

  asio::io_context io(kThreads);
  // The replacer loops until this reaches zero, so io.run returns only after every lister and the
  // replacer have finished.
  std::atomic<int> listers_left{kListers};
  std::atomic<int> torn{0};
  std::atomic<int> replaces{0};

  // Yielding between steps lets the other coroutines (and threads) interleave.
  const auto yield = []() -> asio::awaitable<void> {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  };
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // With i%2, the first pass writes set_b, which differs from the initial set_a, and later
        // passes alternate between the two.
        for (int i = 0; listers_left > 0; ++i) {
          co_await store.replace_snapshots(i % 2 ? set_a : set_b);
          ++replaces;
          co_await yield();
        }
      },
      asio::detached);
  for (int l = 0; l < kListers; ++l) {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          for (int n = 0; n < kListingsEach; ++n) {
            const auto listed = co_await store.list_snapshots();
            const auto seen = names(listed);
            // A listing is whole only if every name is the same letter and the count matches that
            // set exactly: 50 for a, 51 for b.
            const bool whole_a =
                seen == std::set<std::string>{"a"} && listed.size() == set_a.size();
            const bool whole_b =
                seen == std::set<std::string>{"b"} && listed.size() == set_b.size();
            if (!whole_a && !whole_b) ++torn;
            co_await yield();
          }
          --listers_left;
        },
        asio::detached);
  }

  std::vector<std::thread> threads;
  // All four threads run the same io_context, so coroutines may resume on different threads and
  // truly overlap.
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&] { io.run(); });
  for (auto& th : threads) th.join();

  EXPECT_EQ(torn.load(), 0);
  // More than one replace shows that replacing actually overlapped the listings; with none, zero
  // torn listings would prove nothing.
  EXPECT_GT(replaces.load(), 1);
}

}  // namespace
}  // namespace tessaframe::core
