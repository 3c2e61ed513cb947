/*
 * Checks AsyncRwLock's admission order and its exclusion. In the single-threaded fixture, each
 * request spawns a coroutine that parks its guard in an optional owned by the test and logs its
 * name once granted. poll() runs only ready handlers, so the log shows exactly who got in since
 * the last poll, and resetting an optional ends that hold. A separate test on four threads checks
 * with atomic counters that writers are alone and every task finishes.
 */
#include "core/async_rw_lock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaframe::core {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;

// Single-threaded harness: coroutines park their guards in slots owned by the
// test, so the test decides when each hold ends and polls the context to see
// who got in.
class AsyncRwLockOrder : public ::testing::Test {
 protected:
  // name is captured by value because the coroutine outlives this call; slot is a reference, so
  // the optional must outlive the coroutine's hold.
  void read(const std::string& name, std::optional<AsyncRwLock::ReadGuard>& slot) {
    asio::co_spawn(
        io_,
        [this, name, &slot]() -> asio::awaitable<void> {
          slot = co_await lock_.read();
          granted_.push_back(name);
        },
        asio::detached);
  }
  void write(const std::string& name, std::optional<AsyncRwLock::WriteGuard>& slot) {
    asio::co_spawn(
        io_,
        [this, name, &slot]() -> asio::awaitable<void> {
          slot = co_await lock_.write();
          granted_.push_back(name);
        },
        asio::detached);
  }
  // restart() is needed because poll() leaves the context stopped once it runs out of ready work.
  // The exchange empties the log so the next poll reports only new grants.
  std::vector<std::string> poll() {
    io_.restart();
    io_.poll();
    return std::exchange(granted_, {});
  }

  asio::io_context io_;
  AsyncRwLock lock_;
  std::vector<std::string> granted_;
};

TEST_F(AsyncRwLockOrder, ReadersShareAndAWriterWaitsForAllOfThem) {
  std::optional<AsyncRwLock::ReadGuard> r1, r2;
  std::optional<AsyncRwLock::WriteGuard> w;
  read("r1", r1);
  read("r2", r2);
  EXPECT_THAT(poll(), ElementsAre("r1", "r2"));

  write("w", w);
  // The writer waits as long as any reader holds, even after one of the two has left.
  EXPECT_TRUE(poll().empty());
  r1.reset();
  EXPECT_TRUE(poll().empty());
  r2.reset();
  EXPECT_THAT(poll(), ElementsAre("w"));
}

TEST_F(AsyncRwLockOrder, WaitersAreAdmittedInArrivalOrder) {
  std::optional<AsyncRwLock::WriteGuard> w1, w2;
  std::optional<AsyncRwLock::ReadGuard> r1, r2, r3;
  write("w1", w1);
  EXPECT_THAT(poll(), ElementsAre("w1"));

  read("r1", r1);
  read("r2", r2);
  write("w2", w2);
  read("r3", r3);
  EXPECT_TRUE(poll().empty());

  // The queue is r1, r2, w2, r3. Releasing w1 admits the readers at the head together and stops at
  // w2; r3 does not jump ahead although readers hold.
  w1.reset();
  // The readers at the front go in together; r3 stays behind the queued writer.
  EXPECT_THAT(poll(), ElementsAre("r1", "r2"));
  r1.reset();
  r2.reset();
  EXPECT_THAT(poll(), ElementsAre("w2"));
  w2.reset();
  EXPECT_THAT(poll(), ElementsAre("r3"));
}

TEST_F(AsyncRwLockOrder, ANewReaderQueuesBehindAWaitingWriter) {
  std::optional<AsyncRwLock::ReadGuard> r1, r2;
  std::optional<AsyncRwLock::WriteGuard> w;
  read("r1", r1);
  write("w", w);
  read("r2", r2);
  EXPECT_THAT(poll(), ElementsAre("r1"));
  r1.reset();
  EXPECT_THAT(poll(), ElementsAre("w"));
  w.reset();
  EXPECT_THAT(poll(), ElementsAre("r2"));
}

TEST_F(AsyncRwLockOrder, ReleaseResumesTheWaiterThroughItsExecutorNotInline) {
  std::optional<AsyncRwLock::WriteGuard> w1, w2;
  write("w1", w1);
  write("w2", w2);
  EXPECT_THAT(poll(), ElementsAre("w1"));
  w1.reset();
  // The release only schedules w2's resumption, so the log is read without polling to prove
  // nothing ran inside release.
  EXPECT_TRUE(granted_.empty());  // nothing ran during the release itself
  EXPECT_THAT(poll(), ElementsAre("w2"));
}

TEST_F(AsyncRwLockOrder, MovedGuardReleasesOnceAndEarlyReleaseLetsOthersIn) {
  std::optional<AsyncRwLock::WriteGuard> w1, w2;
  std::optional<AsyncRwLock::ReadGuard> r;
  write("w1", w1);
  EXPECT_THAT(poll(), ElementsAre("w1"));
  write("w2", w2);
  read("r", r);

  // The moved-from guard owns nothing, so resetting its optional must leave w2 and r blocked.
  AsyncRwLock::WriteGuard moved = std::move(*w1);
  EXPECT_FALSE(w1->owns_lock());
  w1.reset();  // the moved-from guard must not release
  EXPECT_TRUE(poll().empty());

  // release() ends the hold early, before the guard is destroyed.
  moved.release();
  EXPECT_FALSE(moved.owns_lock());
  EXPECT_THAT(poll(), ElementsAre("w2"));
  w2.reset();
  EXPECT_THAT(poll(), ElementsAre("r"));
}

// Many coroutines on several threads: a writer is always alone, readers never
// overlap a writer, and every acquisition eventually completes.
TEST(AsyncRwLockThreads, ExclusionHoldsUnderContention) {
  constexpr int kThreads = 4;
  constexpr int kTasks = 200;
  constexpr int kRounds = 20;

  // One third of the iterations write: over 200 tasks and 20 rounds, (t + round) % 3 == 0 holds
  // 67×7 + 67×6 + 66×7 = 1333 times, by t % 3 equal to 0, 1 and 2.
  asio::io_context io(kThreads);
  AsyncRwLock lock;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> violations{0};
  std::atomic<int> finished{0};
  // A plain counter: if two writers overlapped, a lost increment would leave it below the expected
  // 1333.
  long long shared_counter = 0;  // written only under the write lock

  for (int t = 0; t < kTasks; ++t) {
    asio::co_spawn(
        io,
        [&, t]() -> asio::awaitable<void> {
          for (int round = 0; round < kRounds; ++round) {
            if ((t + round) % 3 == 0) {
              auto guard = co_await lock.write();
              // fetch_add returns the previous value, so a nonzero result means another writer was
              // already inside; any reader count means a reader overlaps.
              if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
              ++shared_counter;
              // Yield while holding, so others pile up on the lock.
              co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
              writers.fetch_sub(1);
            } else {
              auto guard = co_await lock.read();
              readers.fetch_add(1);
              if (writers.load() != 0) ++violations;
              co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
              readers.fetch_sub(1);
            }
          }
          // A waiter that was never resumed would leave finished short of kTasks once run() runs
          // out of work.
          ++finished;
        },
        asio::detached);
  }

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&] { io.run(); });
  for (auto& th : threads) th.join();

  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(finished.load(), kTasks);
  long long expected_writes = 0;
  for (int t = 0; t < kTasks; ++t)
    for (int round = 0; round < kRounds; ++round)
      if ((t + round) % 3 == 0) ++expected_writes;
  EXPECT_EQ(shared_counter, expected_writes);
}

}  // namespace
}  // namespace tessaframe::core
