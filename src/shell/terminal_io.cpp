/*
 * Handles the terminal front end's raw I/O: making text printable, splitting input into lines, and
 * writing output together with queued status titles. LineReader buffers reads from fd_ in pending_
 * until it finds a newline. TerminalOutput accepts titles from any thread. Its printer thread, or
 * the next write, drains them under output_mutex_, so queued titles come out before the text
 * written after them and never interleave with it.
 */
#include "shell/terminal_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "util/text.hpp"

namespace tessaframe::shell {

std::string printable(std::string_view text) {
  const std::string valid = util::sanitize_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t length = 1;
    const char32_t c = util::decode_utf8(valid, i, length);
    // Replaces C0 controls, DEL and the C1 range with U+FFFD, so an escape sequence or newline in
    // a title cannot move the cursor or split the status line.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      util::append_utf8(out, U'\uFFFD');
    } else {
      out.append(valid, i, length);
    }
    i += length;
  }
  return out;
}

std::optional<std::string> LineReader::read_line() {
  for (;;) {
    if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      // Strips one trailing CR, so CRLF input gives the same line as LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char chunk[512];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    // The server's signal handlers do not ask for restarts: an interrupted
    // wait is not the end of input.
    if (n < 0 && errno == EINTR) continue;
    // At end of input or on a read error, any text left without a newline is returned as a last
    // line. Only an empty buffer returns nullopt.
    if (n <= 0) {
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, std::string());
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

TerminalOutput::TerminalOutput(int fd) : fd_(fd) {
  try {
    printer_ = std::thread([this] { printer_loop(); });
  } catch (const std::system_error&) {
    // Titles are then written by whoever posts them.
  }
}

TerminalOutput::~TerminalOutput() {
  {
    const std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (printer_.joinable()) printer_.join();
  // Flushing after the join still writes titles queued after the printer stopped.
  flush_titles();
}

void TerminalOutput::post_title(std::string title) {
  {
    const std::lock_guard lock(queue_mutex_);
    // The queue is bounded: when it is full the oldest title is dropped, so a flood keeps only the
    // newest kMaxPendingTitles.
    if (titles_.size() >= kMaxPendingTitles) titles_.pop_front();
    titles_.push_back(std::move(title));
  }
  if (printer_.joinable()) {
    queued_.notify_one();
  } else {
    flush_titles();
  }
}

void TerminalOutput::write(std::string_view text) {
  const std::lock_guard lock(output_mutex_);
  write_titles_locked();
  write_all(text);
}

void TerminalOutput::flush_titles() {
  const std::lock_guard lock(output_mutex_);
  write_titles_locked();
}

void TerminalOutput::printer_loop() {
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queued_.wait(lock, [this] { return stopping_ || !titles_.empty(); });
      if (stopping_) return;
    }
    flush_titles();
  }
}

void TerminalOutput::write_titles_locked() {
  std::deque<std::string> titles;
  {
    const std::lock_guard lock(queue_mutex_);
    titles.swap(titles_);
  }
  if (titles.empty()) return;
  std::string lines;
  for (const auto& title : titles) {
    lines += "status: ";
    lines += printable(title);
    lines += '\n';
  }
  write_all(lines);
}

void TerminalOutput::write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace tessaframe::shell
