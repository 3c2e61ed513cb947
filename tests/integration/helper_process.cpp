/*
 * Runs the helper binary, or any other program, as a child on pipes so tests can feed it input and
 * wait on its output. launch forks and execs with a prepared environment, then two reader threads
 * split stdout and stderr into lines kept under one mutex, with a condition variable woken on each
 * line and on close; wait_for scans those lines from an index until a deadline. start_serving
 * picks a loopback port and waits on stderr for the started or failed line, retrying. The
 * destructor kills an unreaped child, joins the readers and fails the test on sanitizer reports.
 */
#include "helper_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/posix_compat.hpp"

// Declared here so child_environment can copy the variables this process inherited.
extern char** environ;

namespace tessaframe::integration {
namespace {

// argv/envp as the C arrays execve wants; built before fork, because only
// async-signal-safe calls are allowed between fork and exec.
struct CArgs {
  // pointers hold addresses into storage's strings, so storage must not change after construction,
  // and a copied CArgs would point into the original; the final nullptr ends the array as execve
  // requires.
  explicit CArgs(const std::vector<std::string>& items) : storage(items) {
    for (auto& item : storage) pointers.push_back(item.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

// Builds the child's NAME=value list: inherited variables minus every VELLORAN_ one and any the
// test sets, then the test's own, then defaults for the simulated desktop and update URL unless
// given. For example, inherited HOME=/Users/a with extra {HOME: /tmp/x} yields only HOME=/tmp/x.
std::vector<std::string> child_environment(const HelperProcess::Environment& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Dropped so settings from the shell running the tests cannot reach the child; only the test's
    // own do.
    if (text.starts_with("VELLORAN_")) continue;
    // A variable the test sets replaces the inherited one: with both in the
    // list, getenv in the child would find the inherited one first.
    if (extra.contains(std::string(text.substr(0, text.find('='))))) continue;
    out.emplace_back(*entry);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  if (!extra.contains("VELLORAN_SIMULATED_DESKTOP")) {
    // The demo scene and the terminal shell on every host: on a Mac the tests
    // must not drive the real windows or put up a real menu-bar item.
    out.push_back("VELLORAN_SIMULATED_DESKTOP=1");
  }
  if (!extra.contains("VELLORAN_UPDATE_URL")) {
    // Nothing listens there: curl fails at once and the check logs it.
    out.push_back("VELLORAN_UPDATE_URL=http://127.0.0.1:" + std::to_string(pick_free_port()) +
                  "/downloads/tessaframe/release/version.json");
  }
  return out;
}

// In the child: stdin/stdout/stderr from the given descriptors, die with the
// parent, exec. Never returns.
[[noreturn]] void exec_child(int in_fd, int out_fd, int err_fd, const CArgs& argv,
                             const CArgs& envp) {
  // execve does no PATH search, so argv[0] must be a usable path, which is why callers resolve
  // programs with find_on_path; _exit(127) is reached only if exec fails.
  tessaframe::testing::die_with_parent();
  // A negative descriptor leaves that stream inherited from the test process, as run_program does
  // for stdin and stderr; the copies dup2 makes do not have close-on-exec set, so they survive the
  // exec.
  if (in_fd >= 0) ::dup2(in_fd, STDIN_FILENO);
  if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
  if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
  ::execve(argv.pointers[0], argv.pointers.data(), envp.pointers.data());
  ::_exit(127);
}

std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds limit) {
  return std::chrono::steady_clock::now() + limit;
}

}  // namespace

// Binds an acceptor to loopback port 0 so the kernel picks a free port, reads it, and frees it
// when the acceptor is destroyed on return; another process may take it before the helper binds,
// which start_serving retries around.
std::uint16_t pick_free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// Returns fields.message of a log line, or nullopt for a discarded parse, a non-object, or a
// missing or non-string message, so callers can compare the result with == directly.
std::optional<std::string> log_message(const nlohmann::json& line) {
  if (!line.is_object() || !line.contains("fields")) return std::nullopt;
  const auto& fields = line["fields"];
  if (!fields.is_object() || !fields.contains("message") || !fields["message"].is_string()) {
    return std::nullopt;
  }
  return fields["message"].get<std::string>();
}

// Makes three pipes, closing those already made when a later one fails, and builds argv and envp
// before fork; stop_reading_after caps only how many stderr lines are read, while stdout is always
// read to its end.
std::unique_ptr<HelperProcess> HelperProcess::launch(const Environment& environment,
                                                     std::optional<std::size_t> stop_reading_after) {
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  if (tessaframe::testing::pipe_cloexec(in_pipe) != 0) return nullptr;
  if (tessaframe::testing::pipe_cloexec(out_pipe) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return nullptr;
  }
  if (tessaframe::testing::pipe_cloexec(err_pipe) != 0) {
    for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
    return nullptr;
  }
  // The helper runs with no arguments beyond its own path.
  const CArgs argv({TF_HELPER_BINARY});
  const CArgs envp(child_environment(environment));

  std::unique_ptr<HelperProcess> process(new HelperProcess());
  process->pid_ = ::fork();
  if (process->pid_ == 0) exec_child(in_pipe[0], out_pipe[1], err_pipe[1], argv, envp);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The child's ends were closed above whether or not fork succeeded; here the parent's go too,
  // and the dropped object has a negative pid_ and no reader threads, so its destructor neither
  // kills nor joins.
  if (process->pid_ < 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return nullptr;
  }
  process->stdin_fd_ = in_pipe[1];
  HelperProcess* p = process.get();
  // The readers hold a raw pointer; the destructor joins both before the members they write to are
  // destroyed.
  process->reader_ = std::thread([p, fd = err_pipe[0], stop_reading_after] {
    p->read_lines(fd, p->stderr_, stop_reading_after);
  });
  process->output_reader_ =
      std::thread([p, fd = out_pipe[0]] { p->read_lines(fd, p->stdout_, std::nullopt); });
  return process;
}

// Each attempt picks a port, launches, and waits on stderr for either line; a failed launch, or
// neither line before the deadline or close, ends the loop, while only "server exited
// unexpectedly" retries, the discarded process being killed and reaped by its destructor. After
// five retries or a break it records a failure and returns nullptr.
std::unique_ptr<HelperProcess> HelperProcess::start_serving(Environment environment) {
  // Another process may take the port between our check and the helper's
  // bind; then the helper says so and we try again elsewhere.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::uint16_t port = pick_free_port();
    environment["VELLORAN_BIND_ADDR"] = "127.0.0.1:" + std::to_string(port);
    auto process = launch(environment);
    if (!process) break;
    // Set before the wait so port() is right as soon as the process is returned.
    process->port_ = port;
    const auto outcome = process->wait_for_line([](std::string_view line) {
      return line.find("tessaframe started") != std::string_view::npos ||
             line.find("server exited unexpectedly") != std::string_view::npos;
    });
    if (!outcome) break;
    if (outcome->find("tessaframe started") != std::string::npos) return process;
  }
  ADD_FAILURE() << "the helper did not start serving";
  return nullptr;
}

// A child already reaped by running() has exit_status_ set and is not signalled; any other is
// killed and reaped here, retrying waitpid on EINTR, so the readers can reach end of file and the
// joins below return.
HelperProcess::~HelperProcess() {
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (reader_.joinable()) reader_.join();
  if (output_reader_.joinable()) output_reader_.join();
  // In sanitizer builds a report on standard error is a failure of whatever
  // test ran the process, even when the test itself saw nothing wrong.
  for (const auto& line : stderr_.lines) {
    for (const std::string_view marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                          "WARNING: ThreadSanitizer", "runtime error:"}) {
      if (line.find(marker) != std::string::npos) ADD_FAILURE() << "helper reported: " << line;
    }
  }
}

// Reads raw chunks, splits them on newline into stream.lines under the mutex and wakes waiters
// after each line; it stops at end of file, a read error, or once the cap is reached, then closes
// fd, stores any unterminated tail as a last line and marks the stream closed. Chunks "a\nb" then
// "c\n" give "a", then "bc". The cap is checked only before each read, so one chunk holding more
// lines than the cap still stores them all.
void HelperProcess::read_lines(int fd, Stream& stream,
                               std::optional<std::size_t> stop_reading_after) {
  std::string pending;
  std::array<char, 4096> chunk;
  std::size_t read_lines = 0;
  while (!stop_reading_after || read_lines < *stop_reading_after) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      ++read_lines;
      {
        const std::lock_guard lock(mutex_);
        stream.lines.push_back(pending.substr(0, newline));
      }
      changed_.notify_all();
      pending.erase(0, newline + 1);
    }
  }
  ::close(fd);
  {
    const std::lock_guard lock(mutex_);
    if (!pending.empty()) stream.lines.push_back(pending);
    stream.closed = true;
  }
  changed_.notify_all();
}

// Scans from index from, resuming after each wakeup where it stopped, and returns the first match;
// a closed stream with no match gives nullopt at once. After a timeout, lines that arrived
// meanwhile are still scanned before giving up. match runs with mutex_ held, so it must not call
// members that lock it.
std::optional<std::string> HelperProcess::wait_for(
    const Stream& stream, const std::function<bool(std::string_view)>& match, std::size_t from,
    std::chrono::milliseconds limit) {
  const auto deadline = deadline_after(limit);
  std::unique_lock lock(mutex_);
  std::size_t next = from;
  for (;;) {
    for (; next < stream.lines.size(); ++next) {
      if (match(stream.lines[next])) return stream.lines[next];
    }
    if (stream.closed) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
        next == stream.lines.size()) {
      return std::nullopt;
    }
  }
}

std::optional<std::string> HelperProcess::wait_for_line(
    const std::function<bool(std::string_view)>& match, std::size_t from,
    std::chrono::milliseconds limit) {
  return wait_for(stderr_, match, from, limit);
}

std::optional<std::string> HelperProcess::wait_for_output_line(
    const std::function<bool(std::string_view)>& match, std::size_t from,
    std::chrono::milliseconds limit) {
  return wait_for(stdout_, match, from, limit);
}

// Parses each stderr line without exceptions, so a non-JSON line just does not match; the matched
// line is parsed again to return it whole, which cannot throw since the first parse of it
// succeeded.
std::optional<nlohmann::json> HelperProcess::wait_for_message(std::string_view message,
                                                              std::size_t from,
                                                              std::chrono::milliseconds limit) {
  const auto line = wait_for_line(
      [message](std::string_view text) {
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        return log_message(parsed) == message;
      },
      from, limit);
  if (!line) return std::nullopt;
  return nlohmann::json::parse(*line);
}

// Returns a copy made under the lock, so callers can iterate while the readers keep appending.
std::vector<std::string> HelperProcess::lines() const {
  const std::lock_guard lock(mutex_);
  return stderr_.lines;
}

std::vector<std::string> HelperProcess::output_lines() const {
  const std::lock_guard lock(mutex_);
  return stdout_.lines;
}

// Counts over a snapshot of all stderr lines from the start; non-JSON lines never count.
std::size_t HelperProcess::count_messages(std::string_view message) const {
  std::size_t count = 0;
  for (const auto& line : lines()) {
    if (log_message(nlohmann::json::parse(line, nullptr, false)) == message) ++count;
  }
  return count;
}

// Loops because write may take only part of the text; any error, such as writing after close_stdin
// set the descriptor to -1, ends it silently.
void HelperProcess::write_stdin(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(stdin_fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Setting -1 stops the destructor from closing the descriptor again and makes later writes do
// nothing.
void HelperProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

void HelperProcess::send_signal(int signal_number) const { ::kill(pid_, signal_number); }

// Reaps without blocking; once waitpid returns the child's pid the status is kept, since a reaped
// child cannot be waited for again, and every later call answers from it.
bool HelperProcess::running() {
  if (exit_status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exit_status_ = status;
    return false;
  }
  return true;
}

// Polls every 5 ms through running(), which reaps; nullopt means still running at the deadline,
// otherwise the raw wait status for WIFEXITED and WEXITSTATUS.
std::optional<int> HelperProcess::wait_for_exit(std::chrono::milliseconds limit) {
  const auto deadline = deadline_after(limit);
  // Poll: waitpid has no timeout, and a blocking wait could hang the test.
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return exit_status_;
}

// Runs args[0] with stdin and stderr inherited and the filtered environment, which still gets the
// simulated-desktop and update-URL defaults, reading stdout to end of file. poll waits at most the
// time left, so a silent child cannot hold the loop past the deadline; on timeout the child is
// killed and reaped, and its output is discarded with nullopt.
std::optional<ProgramResult> run_program(const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit) {
  int out_pipe[2];
  if (tessaframe::testing::pipe_cloexec(out_pipe) != 0) return std::nullopt;
  const CArgs argv(args);
  const CArgs envp(child_environment({}));
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(-1, out_pipe[1], -1, argv, envp);
  ::close(out_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    return std::nullopt;
  }
  const auto deadline = deadline_after(limit);
  ProgramResult result;
  std::array<char, 4096> chunk;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd descriptor{out_pipe[0], POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that returns 0 loops back to the deadline check, which then ends the wait.
    if (ready <= 0) continue;
    const ssize_t n = ::read(out_pipe[0], chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    // End of file, when the child closes stdout, ends reading and is followed by a blocking reap.
    if (n <= 0) break;
    result.out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &result.wait_status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return std::nullopt;
  return result;
}

// Walks PATH's colon-separated entries in order, skipping empty ones, and returns the first
// dir/name this process may execute, or an empty string when PATH is unset or nothing matches.
// With PATH "/opt/bin::/usr/bin" it tries /opt/bin/node, then /usr/bin/node.
std::string find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    // The last entry has no colon, so rest becomes empty and the loop ends after it.
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace tessaframe::integration
