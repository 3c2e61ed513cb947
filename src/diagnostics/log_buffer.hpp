// The bounded in-memory queue of recent log lines, read by the debug-bundle
// export. One process-wide buffer, guarded by one mutex held only while one
// event is stored or the queue is copied.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessaframe::diagnostics {

inline constexpr std::size_t kMaxLines = 4000;
inline constexpr std::size_t kMaxTotalBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxLineBytes = 16 * 1024;

struct LogBufferState {
  std::deque<std::string> lines;  // oldest first, no terminators, valid UTF-8
  std::size_t total_bytes = 0;    // saturating sum of the line lengths
  bool broken = false;            // set when a failure escaped while the lock was held
};

// Collects the bytes of one event and commits them to the process-wide
// buffer on destruction. One writer per event, used by one thread. A writer
// that received nothing neither allocates nor takes the buffer's lock. A
// moved-from writer is empty; assigning over a writer commits its bytes first.
class InMemoryLogWriter {
 public:
  InMemoryLogWriter() = default;
  InMemoryLogWriter(const InMemoryLogWriter&) = delete;
  InMemoryLogWriter& operator=(const InMemoryLogWriter&) = delete;
  InMemoryLogWriter(InMemoryLogWriter&& other) noexcept;
  InMemoryLogWriter& operator=(InMemoryLogWriter&& other) noexcept;
  ~InMemoryLogWriter();

  // Reports every byte as written. Out of memory drops the whole event
  // rather than committing part of it.
  std::size_t write(std::string_view bytes);
  void flush() {}

 private:
  void commit() noexcept;

  std::string pending_;
  bool dropped_ = false;
};

struct InMemoryLogMakeWriter {
  InMemoryLogWriter make_writer() const { return InMemoryLogWriter{}; }
};

// Commits one formatted line to the process-wide buffer: the log writer that
// main registers. Visible to snapshot_lines() as soon as it returns.
void write_log_line(std::string_view line) noexcept;

// The process-wide buffer with its mutex; created empty on first use, never destroyed.
struct LogBuffer {
  std::mutex mutex;
  LogBufferState state;
};
LogBuffer& helper_log_buffer();

// Stores `pending` into `state` (splitting, CR rule, cutting, eviction). The
// caller holds the lock. Does nothing to a broken state. Throws only
// std::bad_alloc, possibly after a partial update. Exposed so that tests can
// use a private state.
void commit_lines(LogBufferState& state, std::string_view pending);

// Commits `pending` into `buffer` under its lock. Empty `pending` returns at
// once without locking. A failure while the lock is held marks the buffer
// broken: from then on commits are dropped and snapshots are empty.
void commit_to(LogBuffer& buffer, std::string_view pending) noexcept;

// A copy of all stored lines, oldest first; empty when the buffer is broken.
// The first form reads the process-wide buffer.
std::vector<std::string> snapshot_lines();
std::vector<std::string> snapshot_lines(LogBuffer& buffer);

}  // namespace tessaframe::diagnostics
