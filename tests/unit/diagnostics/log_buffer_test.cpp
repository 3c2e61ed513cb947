/*
 * Tests the in-memory log buffer. commit_lines splits pending text into cleaned lines, cuts each
 * line at 16,384 bytes and drops the oldest lines once either 4,000 lines or 4 MiB is passed,
 * keeping total_bytes equal to the stored lengths. Writers gather one event and commit it to the
 * shared helper buffer when destroyed. LogBuffer pairs a mutex with its state, and snapshot_lines
 * reads that state. Tests that call snapshot_lines() with no argument share one process-wide
 * buffer, so they look for unique markers instead of exact contents.
 */
#include "diagnostics/log_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <limits>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "unit/log/alloc_probe.hpp"

namespace tessaframe::diagnostics {
namespace {

// Copies the deque into a vector so EXPECT_EQ can compare it with a case's expected lines.
std::vector<std::string> lines_of(const LogBufferState& state) {
  return {state.lines.begin(), state.lines.end()};
}

// Recomputes the byte count from the stored text, to check the total_bytes invariant after every
// commit.
std::size_t sum_of_lengths(const LogBufferState& state) {
  return std::accumulate(
      state.lines.begin(), state.lines.end(), std::size_t{0},
      [](std::size_t sum, const std::string& line) { return sum + line.size(); });
}

// The shared helper buffer holds lines from other tests, so checks there test for presence only.
bool contains(const std::vector<std::string>& lines, std::string_view wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Empty segments are dropped, only one trailing carriage return is stripped, interior ones stay,
// and invalid UTF-8 becomes U+FFFD. In "\xE2\x82\r" the carriage return goes first, then the
// truncated multibyte sequence becomes one replacement character.
TEST(LogBufferTest, CommitSplitsOnNewlinesAndCleansEachSegment) {
  struct Case {
    std::string_view pending;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a\n\nb\n", {"a", "b"}},
      {"\n\n\n", {}},
      {"tail without newline", {"tail without newline"}},
      {"x\r", {"x"}},
      {"\r", {}},
      {"x\r\r", {"x\r"}},  // exactly one carriage return goes
      {"one\r\ntwo\r\n\r\n", {"one", "two"}},
      {"a\rb", {"a\rb"}},
      {"bad \xFF byte\n", {"bad \uFFFD byte"}},
      {"\xE2\x82\r", {"\uFFFD"}},
      {"caf\u00e9\n", {"caf\u00e9"}},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control and high bytes, so a failing case's input stays readable in
    // the trace.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.pending)));
    LogBufferState state;
    commit_lines(state, c.pending);
    EXPECT_EQ(lines_of(state), c.expected);
    // Replacement changes sizes: one 0xFF byte becomes the three bytes of U+FFFD, so the count
    // must follow the cleaned text and not the input.
    EXPECT_EQ(state.total_bytes, sum_of_lengths(state));
  }
}

// The cut may fall below 16,384 so a character is never split. With 16,383 'a' plus a two-byte é,
// the 16,385 bytes cut back to 16,383. With 16,382 'a' plus the three-byte euro sign and '!', the
// line ends at 16,382, losing the '!' as well. In the last case 0xFF is first replaced by three
// bytes, so the cut follows replacement.
TEST(LogBufferTest, LongLinesAreCutOnACharacterBoundary) {
  const std::string a16383(16383, 'a');
  struct Case {
    std::string name;
    std::string pending;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", std::string(20000, 'z'), std::string(16384, 'z')},
      {"exactly the limit", std::string(16384, 'k'), std::string(16384, 'k')},
      {"two-byte char across the limit", a16383 + "\u00e9", a16383},
      {"three-byte char across the limit", std::string(16382, 'a') + "\u20ac!",
       std::string(16382, 'a')},
      {"replacement grows the line", a16383 + "\xFF", a16383},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogBufferState state;
    commit_lines(state, c.pending);
    // ASSERT, so front() is never read on an empty deque.
    ASSERT_EQ(state.lines.size(), 1u);
    EXPECT_EQ(state.lines.front(), c.expected);
    EXPECT_EQ(state.total_bytes, c.expected.size());
  }
}

TEST(LogBufferTest, OldestLinesGoFirstWhenEitherLimitIsExceeded) {
  LogBufferState by_count;
  for (int i = 0; i < 4001; ++i) commit_lines(by_count, "line " + std::to_string(i));
  EXPECT_EQ(by_count.lines.size(), 4000u);
  EXPECT_EQ(by_count.lines.front(), "line 1");
  EXPECT_EQ(by_count.lines.back(), "line 4000");
  EXPECT_EQ(by_count.total_bytes, sum_of_lengths(by_count));

  // 262 lines of 16,000 bytes fit in 4 MiB, the 263rd does not.
  LogBufferState by_bytes;
  // Each line is its index and a colon, padded with dots to exactly 16,000 bytes: 262 × 16,000 =
  // 4,192,000 ≤ 4,194,304, while 263 lines would be 4,208,000. So of 300 lines, the first 38 are
  // evicted and "38:" leads.
  for (int i = 0; i < 300; ++i) {
    std::string line = std::to_string(i) + ":";
    line.resize(16000, '.');
    commit_lines(by_bytes, line);
  }
  EXPECT_EQ(by_bytes.lines.size(), 262u);
  EXPECT_EQ(by_bytes.total_bytes, 4'192'000u);
  EXPECT_TRUE(by_bytes.lines.front().starts_with("38:"));
  EXPECT_TRUE(by_bytes.lines.back().starts_with("299:"));

  // Both caps are inclusive: exactly 4,000 lines and exactly 4 MiB stay.
  LogBufferState at_count;
  for (int i = 0; i < 4000; ++i) commit_lines(at_count, "x");
  EXPECT_EQ(at_count.lines.size(), 4000u);
  LogBufferState at_bytes;
  // 256 × 16,384 is exactly 4,194,304. The letter cycles with i, so the evicted first line ('a')
  // can be told from the next one ('b'). Adding "!" reaches 4,194,305, which drops exactly that
  // first line.
  for (int i = 0; i < 256; ++i) commit_lines(at_bytes, std::string(16384, 'a' + i % 26));
  EXPECT_EQ(at_bytes.total_bytes, 4'194'304u);
  EXPECT_EQ(at_bytes.lines.size(), 256u);
  commit_lines(at_bytes, "!");
  EXPECT_EQ(at_bytes.lines.size(), 256u);
  EXPECT_EQ(at_bytes.total_bytes, 4'194'304u - 16384u + 1u);
  EXPECT_EQ(at_bytes.lines.front(), std::string(16384, 'b'));
}

// Pushing straight into lines leaves total_bytes out of step on purpose. In the low case, evicting
// a 3-byte line from a count of 1 must floor at 0. In the high case, max−1 plus 2 saturates at
// max, which is over the cap. That evicts "abc" (max−3) and then the new "xy" itself (max−5), and
// eviction stops once the queue is empty.
TEST(LogBufferTest, ByteCountSaturatesAndNeverGoesBelowZero) {
  // A count lower than the stored text must floor at 0, not wrap and evict everything.
  LogBufferState low;
  for (int i = 0; i < 4000; ++i) low.lines.push_back("abc");
  low.total_bytes = 0;
  commit_lines(low, "z");
  EXPECT_EQ(low.lines.size(), 4000u);
  EXPECT_EQ(low.total_bytes, 0u);
  EXPECT_EQ(low.lines.back(), "z");

  LogBufferState high;
  high.lines.push_back("abc");
  high.total_bytes = std::numeric_limits<std::size_t>::max() - 1;
  commit_lines(high, "xy");
  EXPECT_TRUE(high.lines.empty());  // eviction stops at an empty queue
  EXPECT_EQ(high.total_bytes, std::numeric_limits<std::size_t>::max() - 5);
}

// write reports the bytes it took (23 here). flush does not commit; only leaving the scope does.
TEST(LogBufferTest, WriterCommitsOneEventWhenDestroyed) {
  {
    InMemoryLogWriter writer = InMemoryLogMakeWriter{}.make_writer();
    EXPECT_EQ(writer.write("writer-event part one, "), 23u);
    writer.write("part two");
    writer.flush();
    EXPECT_FALSE(contains(snapshot_lines(), "writer-event part one, part two"));
  }
  EXPECT_TRUE(contains(snapshot_lines(), "writer-event part one, part two"));

  // A writer that never wrote must add no line, not even an empty one.
  const auto before = snapshot_lines();
  { InMemoryLogWriter unused; }
  EXPECT_EQ(snapshot_lines(), before);
}

// Move assignment commits the target's own event before taking the source's. Each event must then
// appear exactly once after all three writers are destroyed.
TEST(LogBufferTest, MovingWritersLosesAndDuplicatesNothing) {
  {
    InMemoryLogWriter first;
    first.write("moved-writer-first");
    InMemoryLogWriter second;
    second.write("moved-writer-second");
    first = std::move(second);  // "first" had an event of its own: it is committed now
    EXPECT_TRUE(contains(snapshot_lines(), "moved-writer-first"));
    // third now holds the second event. The moved-from first and second must commit nothing at
    // scope end, or the counts below would be 2.
    InMemoryLogWriter third(std::move(first));
  }
  const auto lines = snapshot_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "moved-writer-first"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "moved-writer-second"), 1);
}

// This thread holds the buffer's mutex. If destroying an empty writer locked it, the other thread
// would block and done would stay false until the deadline.
TEST(LogBufferTest, EmptyWriterTakesNoLock) {
  LogBuffer& buffer = helper_log_buffer();
  std::unique_lock held(buffer.mutex);
  std::atomic<bool> done{false};
  std::thread other([&] {
    { InMemoryLogWriter writer = InMemoryLogMakeWriter{}.make_writer(); }
    done = true;
  });
  // The 10-second deadline turns a blocked writer into a failed expectation instead of a hung
  // test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(done.load()) << "an empty writer waited for the buffer's lock";
  // Unlock before join: a thread blocked on the mutex would otherwise never finish, and join would
  // deadlock.
  held.unlock();
  other.join();
}

// Uses its own LogBuffer so that breaking it leaves the shared helper buffer intact. The line is
// longer than a small-string buffer, so storing it needs an allocation made under the
// FailAllocations guard.
TEST(LogBufferTest, FailureUnderTheLockBreaksTheBufferForGood) {
  LogBuffer buffer;
  commit_to(buffer, "before\n");
  EXPECT_EQ(snapshot_lines(buffer), std::vector<std::string>{"before"});
  {
    tessaframe::testing::FailAllocations no_memory;
    commit_to(buffer, "during, and too long for the small-string buffer\n");
  }
  EXPECT_TRUE(buffer.state.broken);
  EXPECT_TRUE(snapshot_lines(buffer).empty());
  commit_to(buffer, "after\n");
  EXPECT_TRUE(snapshot_lines(buffer).empty());
  // The earlier line stays in state.lines, but a broken buffer reports no lines and takes no new
  // ones.
  EXPECT_EQ(buffer.state.lines, std::deque<std::string>{"before"});
}

// write still reports all 64 bytes, yet the whole event, including the part written before, is
// dropped. The failure happened outside the buffer's lock, so the shared buffer must not be marked
// broken.
TEST(LogBufferTest, WriterThatRunsOutOfMemoryDropsItsWholeEvent) {
  {
    InMemoryLogWriter writer;
    writer.write("oom-event start");  // fits without allocating
    const std::string more(64, 'x');
    tessaframe::testing::FailAllocations no_memory;
    EXPECT_EQ(writer.write(more), 64u);
  }
  const auto lines = snapshot_lines();
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("oom-event"); }));
  EXPECT_FALSE(helper_log_buffer().state.broken);
}

// Each event is an "A" line and a "B" line committed together. 4 writers × 400 events × 2 lines =
// 3,200, under the 4,000-line cap, so every snapshot should hold a prefix of each writer's events.
TEST(LogBufferTest, SnapshotsWhileOthersCommitSeeWholeEventsInOrder) {
  constexpr int kWriters = 4;
  constexpr int kEvents = 400;  // 3,200 lines: below the limit, so nothing is evicted
  LogBuffer buffer;
  std::atomic<int> running{kWriters};
  std::latch start(1);  // writers begin only once the reader is looping
  std::vector<std::thread> writers;  // std::jthread is not in every libc++ we build with
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      start.wait();
      for (int i = 0; i < kEvents; ++i) {
        const std::string id = std::to_string(w) + " " + std::to_string(i);
        commit_to(buffer, "A " + id + "\nB " + id + "\n");
      }
      --running;
    });
  }
  // Every snapshot must be whole pairs, and each writer's event numbers must run 0, 1, 2… without
  // gaps.
  auto check = [&](const std::vector<std::string>& lines) {
    ASSERT_EQ(lines.size() % 2, 0u);
    std::vector<int> next(kWriters, 0);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
      ASSERT_EQ(lines[i][0], 'A');
      ASSERT_EQ(lines[i + 1], "B" + lines[i].substr(1));  // both lines of one event together
      // The writer index is one digit (kWriters is 4), at offset 2 of "A w i". The event number
      // starts at offset 4.
      const int w = lines[i][2] - '0';
      ASSERT_EQ(std::stoi(lines[i].substr(4)), next[w]++);  // each writer's events in order
    }
  };
  start.count_down();
  // Keeps taking snapshots while any writer is still committing; a do-while checks at least once.
  do {
    check(snapshot_lines(buffer));
  } while (running > 0);
  for (auto& writer : writers) writer.join();
  const auto final_lines = snapshot_lines(buffer);
  check(final_lines);
  // After join, nothing may be lost: all 3,200 lines are present.
  EXPECT_EQ(final_lines.size(), static_cast<std::size_t>(2 * kWriters * kEvents));
}

}  // namespace
}  // namespace tessaframe::diagnostics
