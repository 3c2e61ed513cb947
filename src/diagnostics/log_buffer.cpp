/*
 * Turns each log event into stored lines in the bounded process-wide queue. A writer collects one
 * event's bytes and hands them to commit_to when it is destroyed or assigned over. commit_to takes
 * the mutex and lets commit_lines split the bytes at newlines. store_line then cleans, cuts and
 * appends each line, and evicts from the front until both limits hold. An exception under the lock
 * marks the state broken, and from then on commits and snapshots do nothing.
 */
#include "diagnostics/log_buffer.hpp"

#include <limits>
#include <utility>

#include "util/text.hpp"

namespace tessaframe::diagnostics {

namespace {

void add_saturating(std::size_t& total, std::size_t amount) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // Compares against the room left instead of adding first, so the sum cannot wrap; the total pins
  // at the maximum.
  total = amount > kMax - total ? kMax : total + amount;
}

void subtract_floored(std::size_t& total, std::size_t amount) {
  total = amount > total ? 0 : total - amount;
}

void store_line(LogBufferState& state, std::string_view segment) {
  std::string line = util::sanitize_utf8(segment);
  // Drops one CR before the newline. A segment that is empty afterwards, such as "\r" from "\r\n",
  // is not stored.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return;
  if (line.size() > kMaxLineBytes) {
    line.resize(util::cut_at_char_boundary(line, kMaxLineBytes).size());
  }
  const std::size_t length = line.size();
  state.lines.push_back(std::move(line));
  add_saturating(state.total_bytes, length);
  // Evicts oldest lines until both limits hold. Example: with 4000 lines stored, appending one
  // more removes the oldest.
  while (!state.lines.empty() &&
         (state.lines.size() > kMaxLines || state.total_bytes > kMaxTotalBytes)) {
    subtract_floored(state.total_bytes, state.lines.front().size());
    state.lines.pop_front();
  }
}

}  // namespace

InMemoryLogWriter::InMemoryLogWriter(InMemoryLogWriter&& other) noexcept
    : pending_(std::exchange(other.pending_, {})), dropped_(std::exchange(other.dropped_, false)) {}

InMemoryLogWriter& InMemoryLogWriter::operator=(InMemoryLogWriter&& other) noexcept {
  if (this != &other) {
    // Commits this writer's own pending bytes before taking over the other's, so assigning over a
    // writer loses no event.
    commit();
    pending_ = std::exchange(other.pending_, {});
    dropped_ = std::exchange(other.dropped_, false);
  }
  return *this;
}

InMemoryLogWriter::~InMemoryLogWriter() { commit(); }

std::size_t InMemoryLogWriter::write(std::string_view bytes) {
  if (!dropped_) {
    try {
      pending_.append(bytes);
    } catch (...) {
      // After an allocation failure, the partial event is freed and later writes are ignored until
      // commit resets the flag.
      dropped_ = true;
      pending_ = std::string();
    }
  }
  return bytes.size();
}

void InMemoryLogWriter::commit() noexcept {
  if (!dropped_ && !pending_.empty()) commit_to(helper_log_buffer(), pending_);
  pending_ = std::string();
  dropped_ = false;
}

LogBuffer& helper_log_buffer() {
  // Deliberately leaked: threads may still log while static objects are destroyed.
  static LogBuffer* const buffer = new LogBuffer;
  return *buffer;
}

void commit_lines(LogBufferState& state, std::string_view pending) {
  if (state.broken) return;
  std::size_t start = 0;
  while (start < pending.size()) {
    std::size_t end = pending.find('\n', start);
    if (end == std::string_view::npos) end = pending.size();
    // Empty segments are skipped, and a trailing newline just ends the loop. Example: "a\n\nb\n"
    // stores "a" and "b".
    if (end > start) store_line(state, pending.substr(start, end - start));
    start = end + 1;
  }
}

void commit_to(LogBuffer& buffer, std::string_view pending) noexcept {
  if (pending.empty()) return;
  try {
    std::lock_guard lock(buffer.mutex);
    try {
      commit_lines(buffer.state, pending);
    } catch (...) {
      // The queue and its byte count may disagree now; stop trusting them.
      buffer.state.broken = true;
    }
  } catch (...) {
    // The lock could not be taken: the event is lost, nothing else changes.
  }
}

std::vector<std::string> snapshot_lines(LogBuffer& buffer) {
  try {
    std::lock_guard lock(buffer.mutex);
    if (buffer.state.broken) return {};
    try {
      return {buffer.state.lines.begin(), buffer.state.lines.end()};
    } catch (...) {
      // A copy that fails marks the buffer broken too, so later commits are dropped as well.
      buffer.state.broken = true;
      return {};
    }
  } catch (...) {
    return {};
  }
}

std::vector<std::string> snapshot_lines() { return snapshot_lines(helper_log_buffer()); }

void write_log_line(std::string_view line) noexcept {
  // The writer commits when it goes out of scope.
  InMemoryLogWriter writer = InMemoryLogMakeWriter{}.make_writer();
  writer.write(line);
}

}  // namespace tessaframe::diagnostics
