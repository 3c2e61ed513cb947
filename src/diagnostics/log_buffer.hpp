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

// Collects the bytes of one event and commits them on destruction.
class InMemoryLogWriter {
 public:
  InMemoryLogWriter() = default;
  InMemoryLogWriter(const InMemoryLogWriter&) = delete;
  InMemoryLogWriter& operator=(const InMemoryLogWriter&) = delete;
  InMemoryLogWriter(InMemoryLogWriter&&) = default;
  InMemoryLogWriter& operator=(InMemoryLogWriter&&) = default;
  ~InMemoryLogWriter();

  std::size_t write(std::string_view bytes);  // never fails, never partial
  void flush() {}

 private:
  std::string pending_;
};

struct InMemoryLogMakeWriter {
  InMemoryLogWriter make_writer() const { return InMemoryLogWriter{}; }
};

// The process-wide buffer with its mutex; created empty on first use, never destroyed.
struct LogBuffer {
  std::mutex mutex;
  LogBufferState state;
};
LogBuffer& helper_log_buffer();

// Stores `pending` into `state` (splitting, CR rule, cutting, eviction). The
// caller holds the lock. Exposed so that tests can use a private state.
void commit_lines(LogBufferState& state, std::string_view pending);

// A copy of all stored lines, oldest first; empty when the buffer is broken.
std::vector<std::string> snapshot_lines();

}  // namespace tessaframe::diagnostics
