// Line input and ordered output for the terminal shell.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tessaframe::shell {

// `text` made safe to show on a terminal: invalid UTF-8 and every control
// character (C0, DEL, C1; newlines too) become U+FFFD, so a title or a
// manifest's text can neither break the one-line format nor send escape
// sequences to the terminal.
std::string printable(std::string_view text);

// Reads lines from a descriptor. One thread only.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its newline ("\r\n" too); nullopt at the end of
  // input. A last line without a newline is still a line. A signal caught
  // while waiting does not end the input. On a terminal, input may go on
  // after an end of input (Ctrl-D), so nothing is latched.
  std::optional<std::string> read_line();

 private:
  int fd_;
  std::string pending_;
};

// Writes to a descriptor in order, from the main thread and from any thread
// that posts a status title.
//
// post_title never waits: titles go to a bounded queue that one printer
// thread writes as "status: <title>" lines. When the output cannot keep up
// (a terminal paused with Ctrl-S, a pipe nobody reads) the oldest waiting
// titles are dropped; the newest is always kept, so the last line shown is
// the item's real title. write() (main thread) first writes the titles
// posted before it, so the output keeps the order in which things happened.
// Write errors are ignored: the helper goes on without its terminal.
class TerminalOutput {
 public:
  // Titles waiting beyond this many are dropped, oldest first.
  static constexpr std::size_t kMaxPendingTitles = 256;

  explicit TerminalOutput(int fd);
  // Writes the titles still waiting, then stops the printer.
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  void post_title(std::string title);
  void write(std::string_view text);
  // Writes the titles still waiting (before the process ends).
  void flush_titles();

 private:
  void printer_loop();
  // Takes the waiting titles and writes them; output_mutex_ must be held.
  void write_titles_locked();
  void write_all(std::string_view text);

  const int fd_;
  std::mutex output_mutex_;  // one writer at a time, in order
  std::mutex queue_mutex_;   // never held while writing
  std::condition_variable queued_;
  std::deque<std::string> titles_;
  bool stopping_ = false;
  std::thread printer_;  // not running when it could not be started: titles are written inline
};

}  // namespace tessaframe::shell
