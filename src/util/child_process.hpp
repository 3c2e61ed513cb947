// Child processes started with an explicit argument list, never through a
// shell, so that no argument can change what runs. Used for `curl`, `open`,
// `ditto` and `xdg-open`.
//
// Thread-safe: each call owns its child and its pipes. The calling thread
// waits until the child has exited.
#pragma once

#include <expected>
#include <span>
#include <string>

namespace tessaframe::util {

enum class ChildOutput {
  kInherit,  // the child writes to the helper's own standard output and error
  kCapture,  // both are read into ProcessOutput
};

struct ProcessOutput {
  // The exit status, or -1 when the child was ended by a signal.
  int exit_code = 0;
  // Only filled with ChildOutput::kCapture: the raw bytes the child wrote.
  std::string standard_output;
  std::string standard_error;
};

// Runs argv[0] (looked up on PATH when it has no slash) with argv[1..] and
// waits for it. Standard input is inherited. The error is the system's text
// when the child cannot be started (no such program, no permission, no
// pipes), or "empty argument list".
std::expected<ProcessOutput, std::string> run_process(std::span<const std::string> argv,
                                                      ChildOutput output);

}  // namespace tessaframe::util
