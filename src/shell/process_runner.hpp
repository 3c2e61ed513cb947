// How the shell starts child processes (curl, open, xdg-open): through
// util::run_process outside tests, through a stand-in in them.
#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>

#include "util/child_process.hpp"

namespace tessaframe::shell {

using ProcessRunner = std::function<std::expected<util::ProcessOutput, std::string>(
    std::span<const std::string> argv, util::ChildOutput output)>;

inline ProcessRunner system_process_runner() {
  return [](std::span<const std::string> argv, util::ChildOutput output) {
    return util::run_process(argv, output);
  };
}

}  // namespace tessaframe::shell
