// Runs the real helper binary for integration tests: its own process with a
// pipe on standard input, standard error read line by line by a thread, and
// waits that poll with a deadline. The process is killed when the object goes
// away (and by the kernel if the test process dies first).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaframe::integration {

using namespace std::chrono_literals;

// Generous: sanitizer builds start slowly.
inline constexpr std::chrono::milliseconds kWaitLimit = 20s;

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t pick_free_port();

// The message of a JSON log line ("fields"."message"), or nullopt.
std::optional<std::string> log_message(const nlohmann::json& line);

class HelperProcess {
 public:
  // Environment entries set for the child on top of the test's own
  // environment, from which every VELLORAN_* variable is removed first.
  // Unless the test names one, VELLORAN_UPDATE_URL points at a closed local
  // port, so the start-up update check never leaves the machine, and
  // VELLORAN_SIMULATED_DESKTOP is 1, so that the helper drives its demo scene
  // from the terminal shell on every host.
  using Environment = std::map<std::string, std::string>;

  // Starts the helper on a free port (VELLORAN_BIND_ADDR) and waits for
  // "tessaframe started"; picks another port if the first was taken meanwhile.
  // Fails the current test and returns nullptr if it does not come up.
  static std::unique_ptr<HelperProcess> start_serving(Environment environment = {});

  // Starts the helper as it is, without waiting for anything. With
  // `stop_reading_after`, standard error is read only for that many lines and
  // then its reading end is closed, as `helper 2>&1 | head -N` would.
  static std::unique_ptr<HelperProcess> launch(
      const Environment& environment, std::optional<std::size_t> stop_reading_after = {});

  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

  // The first standard-error line from index `from` on that satisfies `match`,
  // waiting up to `limit`.
  std::optional<std::string> wait_for_line(const std::function<bool(std::string_view)>& match,
                                           std::size_t from = 0,
                                           std::chrono::milliseconds limit = kWaitLimit);
  // The first JSON log line whose message is `message`.
  std::optional<nlohmann::json> wait_for_message(std::string_view message, std::size_t from = 0,
                                                 std::chrono::milliseconds limit = kWaitLimit);
  // Every standard-error line so far.
  std::vector<std::string> lines() const;
  // The first standard-output line from index `from` on that satisfies `match`.
  std::optional<std::string> wait_for_output_line(
      const std::function<bool(std::string_view)>& match, std::size_t from = 0,
      std::chrono::milliseconds limit = kWaitLimit);
  // Every standard-output line so far.
  std::vector<std::string> output_lines() const;
  std::size_t count_messages(std::string_view message) const;

  void write_stdin(std::string_view text);
  void close_stdin();
  void send_signal(int signal_number) const;

  // True while the process has not ended.
  bool running();
  // The wait status once the process has ended within `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = kWaitLimit);

 private:
  HelperProcess() = default;
  // One stream read line by line into `lines`; `closed` is set at its end.
  struct Stream {
    std::vector<std::string> lines;
    bool closed = false;
  };
  // Reads `fd` into `stream`, at most `stop_reading_after` lines when given.
  void read_lines(int fd, Stream& stream, std::optional<std::size_t> stop_reading_after);
  std::optional<std::string> wait_for(const Stream& stream,
                                      const std::function<bool(std::string_view)>& match,
                                      std::size_t from, std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  int stdin_fd_ = -1;
  std::optional<int> exit_status_;
  std::thread reader_;
  std::thread output_reader_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Stream stderr_;
  Stream stdout_;
};

// Runs a program to completion (explicit argv, no shell) and returns its
// wait status and standard output; nullopt if it did not end within `limit`
// (it is killed then).
struct ProgramResult {
  int wait_status = 0;
  std::string out;
};
std::optional<ProgramResult> run_program(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit);

// The full path of an executable found on PATH, or empty.
std::string find_on_path(std::string_view name);

}  // namespace tessaframe::integration
