// Process entry: logging first, then the server thread, then the front end.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/log_buffer.hpp"
#include "log/log.hpp"
#include "server_thread.hpp"
#include "util/text.hpp"

namespace {

std::optional<std::string_view> log_filter_override() {
  const char* text = std::getenv(std::string(tessaframe::log::kFilterEnvVar).c_str());
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  if (!tessaframe::util::is_valid_utf8(view)) return std::nullopt;
  return view;
}

// One line of standard input without its newline; nullopt at the end of input.
// read() is used directly because a signal caught while it waits interrupts
// it (the runtime's handlers do not ask for restarts), and that must not
// look like the end of input.
std::optional<std::string> read_line(std::string& pending) {
  for (;;) {
    if (const auto newline = pending.find('\n'); newline != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      return line;
    }
    char chunk[512];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (pending.empty()) return std::nullopt;
      return std::exchange(pending, std::string());
    }
    pending.append(chunk, static_cast<std::size_t>(n));
  }
}

[[noreturn]] void end_process() {
  std::fflush(nullptr);
  // The server is not stopped first: nothing it holds needs a goodbye.
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

int main() {
  // Whoever reads standard error may go away (a launcher, `| head -1`); a log
  // write must then fail and be dropped, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  tessaframe::log::install(log_filter_override());
  tessaframe::log::add_line_writer(tessaframe::diagnostics::write_log_line);
  tessaframe::spawn_server_thread();

  // Stand-in for the menu bar: "quit" on standard input ends the process.
  std::string pending;
  while (const auto line = read_line(pending)) {
    if (tessaframe::util::trim(*line) == "quit") end_process();
  }
  // Run from a terminal, end of input means the user is done. Started with
  // its input closed or redirected (`tessaframe-helper </dev/null &`), the
  // helper keeps serving until it is told otherwise.
  if (::isatty(STDIN_FILENO)) end_process();
  for (;;) ::pause();
}
