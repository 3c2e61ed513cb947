#include "log/log.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "util/time.hpp"

namespace tessaframe::log {

namespace {

// Serializes standard-error lines so that lines from different threads never
// interleave, also when a long line needs several write() calls. Never
// destroyed: detached threads may still log while statics are torn down.
struct StderrWriter {
  std::mutex mutex;
  std::vector<std::string>* capture = nullptr;
};

StderrWriter& stderr_writer() {
  static StderrWriter* const writer = new StderrWriter;
  return *writer;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failing standard error
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// `line` ends with its newline.
void write_stderr(std::string_view line) {
  StderrWriter& writer = stderr_writer();
  std::lock_guard lock(writer.mutex);
  if (writer.capture != nullptr) {
    writer.capture->emplace_back(line.substr(0, line.size() - 1));
    return;
  }
  write_all(STDERR_FILENO, line);
}

std::array<std::atomic<LineWriter>, kMaxLineWriters> g_line_writers{};

}  // namespace

bool add_line_writer(LineWriter writer) {
  for (auto& slot : g_line_writers) {
    LineWriter empty = nullptr;
    if (slot.compare_exchange_strong(empty, writer)) return true;
  }
  return false;
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields, const Span* span) {
  try {
    std::string line = format_line(util::format_rfc3339_micros(util::now_utc()), level, target,
                                   message, std::span(fields.begin(), fields.size()), span);
    line += '\n';
    write_stderr(line);
    for (const auto& slot : g_line_writers) {
      const LineWriter writer = slot.load(std::memory_order_acquire);
      if (writer == nullptr) break;
      writer(line);
    }
  } catch (...) {
    // Out of memory or a failing lock: logging never takes the caller down.
  }
}

void capture_stderr_for_testing(std::vector<std::string>* capture) {
  StderrWriter& writer = stderr_writer();
  std::lock_guard lock(writer.mutex);
  writer.capture = capture;
}

}  // namespace tessaframe::log
