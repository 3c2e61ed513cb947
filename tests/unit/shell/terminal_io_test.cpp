/*
 * Tests the terminal I/O pieces over real pipes: LineReader splitting input into lines, printable
 * replacing control characters and broken UTF-8, and TerminalOutput posting titles without waiting
 * on a stalled reader.
 */
#include "shell/terminal_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/posix_compat.hpp"

namespace tessaframe::shell {
namespace {

using ::testing::ElementsAre;

// close_write sets the write end to -1 so the destructor does not close it twice; closing it early
// gives readers their end of input.
struct Pipe {
  Pipe() { EXPECT_EQ(tessaframe::testing::pipe_cloexec(fds), 0); }
  ~Pipe() {
    close_write();
    ::close(fds[0]);
  }
  void close_write() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(TerminalIoTest, ReadsLinesUpToTheEndOfInput) {
  Pipe pipe;
  // A CR before the LF is dropped, the empty line is kept, and text after the last newline still
  // counts as a line.
  const std::string_view input = "one\r\ntwo\n\nlast without newline";
  ASSERT_EQ(::write(pipe.fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  pipe.close_write();
  LineReader reader(pipe.fds[0]);
  std::vector<std::string> lines;
  while (auto line = reader.read_line()) lines.push_back(*line);
  EXPECT_THAT(lines, ElementsAre("one", "two", "", "last without newline"));
  EXPECT_EQ(reader.read_line(), std::nullopt);
}

TEST(TerminalIoTest, ShowsControlCharactersAndBrokenTextAsReplacements) {
  EXPECT_EQ(printable("plain \u00E9\u2026"), "plain \u00E9\u2026");
  // Tab, CR, DEL, U+0085 and the lone byte 0xFF each become one U+FFFD.
  EXPECT_EQ(printable("a\tb\rc\x7F"
                      "d\u0085e\xFF"),
            "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFD");
}

// Nobody reads the output: the printer blocks on a full pipe, and posting
// titles must still not wait. Once the reader comes back, the last line is
// the newest title.
TEST(TerminalIoTest, PostingATitleNeverWaitsForTheOutput) {
  Pipe pipe;
  std::vector<std::string> lines;
  {
    TerminalOutput output(pipe.fds[1]);
    const std::string padding(200, 'x');
    for (int i = 0; i < 20000; ++i) output.post_title(std::to_string(i) + padding);
    output.post_title("newest");

    std::thread reader([&] {
      std::string pending;
      char chunk[4096];
      for (;;) {
        const ssize_t n = ::read(pipe.fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        // Stops at the newest title: the pipe's write end stays open until the block ends, so
        // reading on would wait forever.
        if (pending.ends_with("status: newest\n")) break;
      }
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
           start = end + 1) {
        lines.push_back(pending.substr(start, end - start));
      }
    });
    reader.join();
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "status: newest");
  // Dropped titles are the oldest waiting ones: what is shown stays in order.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    // substr(8) drops the "status: " prefix; the last line is left out because "newest" is not a
    // number.
    ASSERT_LT(std::stoi(lines[i - 1].substr(8)), std::stoi(lines[i].substr(8)));
  }
  EXPECT_LT(lines.size(), 20001u);
}

}  // namespace
}  // namespace tessaframe::shell
