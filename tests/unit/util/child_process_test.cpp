/*
 * Runs real child processes through run_process and checks what comes back. It checks captured
 * output on both streams and the exit code, arguments passed unchanged, no stall when both pipes
 * fill, -1 for a child ended by a signal, errors for programs that cannot start, and no inherited
 * descriptors beyond the standard streams.
 */
#include "util/child_process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace tessaframe::util {
namespace {

TEST(ChildProcessTest, CapturesBothStreamsAndTheExitCode) {
  const std::vector<std::string> argv = {"sh", "-c", "printf out; printf err >&2; exit 3"};
  const auto result = run_process(argv, ChildOutput::kCapture);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_EQ(result->standard_output, "out");
  EXPECT_EQ(result->standard_error, "err");
}

TEST(ChildProcessTest, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // A shell would expand these; an argument list passes them as they are.
  const std::vector<std::string> argv = {"printf", "%s|", "$HOME", "a b", "`id`;", ""};
  const auto result = run_process(argv, ChildOutput::kCapture);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->standard_output, "$HOME|a b|`id`;||");
}

// Each stream gets 300000 bytes, more than a typical pipe buffer, and stderr is written first. A
// reader that drained only stdout would wait forever while the child blocked on a full stderr
// pipe.
TEST(ChildProcessTest, OutputLargerThanAPipeBufferOnBothStreamsDoesNotStall) {
  const std::vector<std::string> argv = {
      "sh", "-c", "head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero"};
  const auto result = run_process(argv, ChildOutput::kCapture);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->standard_output.size(), 300000u);
  EXPECT_EQ(result->standard_error.size(), 300000u);
}

TEST(ChildProcessTest, ASignalEndingTheChildIsMinusOne) {
  // The shell sends SIGTERM to itself, so it leaves no exit status and run_process reports -1.
  const std::vector<std::string> argv = {"sh", "-c", "kill -TERM $$"};
  const auto result = run_process(argv, ChildOutput::kCapture);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->exit_code, -1);
}

TEST(ChildProcessTest, AProgramThatCannotStartIsAnError) {
  const std::vector<std::string> missing = {"tessaframe-no-such-program"};
  EXPECT_FALSE(run_process(missing, ChildOutput::kCapture).has_value());
  EXPECT_FALSE(run_process(missing, ChildOutput::kInherit).has_value());
  // An empty argument list is refused with this exact message rather than attempting a launch.
  EXPECT_EQ(run_process({}, ChildOutput::kInherit).error(), "empty argument list");
}

TEST(ChildProcessTest, OnlyTheStandardStreamsReachTheChild) {
  // A descriptor left inheritable on purpose, as a socket made elsewhere would be.
  int ends[2];
  // Descriptors from pipe() are inheritable by default, so this write end would be visible under
  // /dev/fd in the child unless run_process keeps it from the child.
  ASSERT_EQ(::pipe(ends), 0);
  const std::string fd = std::to_string(ends[1]);
  const std::vector<std::string> argv = {
      "sh", "-c", "if [ -e /dev/fd/" + fd + " ]; then echo open; else echo closed; fi"};
  const auto result = run_process(argv, ChildOutput::kCapture);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->standard_output, "closed\n");
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace tessaframe::util
