#include "util/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace tessaframe::util {

namespace {

// Closes its descriptors on every path.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  bool open() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    // The child gets its end through dup2 only; no other child may inherit it.
    ::fcntl(read_end, F_SETFD, FD_CLOEXEC);
    ::fcntl(write_end, F_SETFD, FD_CLOEXEC);
    return true;
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

std::string errno_text(int error) { return std::strerror(error); }

// Reads both pipes until each reaches its end; reading them together keeps a
// child that fills one pipe while we wait on the other from stalling.
void drain(Pipe& out, std::string& out_text, Pipe& err, std::string& err_text) {
  std::array<char, 4096> chunk;
  for (;;) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    std::array<std::pair<Pipe*, std::string*>, 2> targets{};
    for (auto [pipe, text] : {std::pair{&out, &out_text}, std::pair{&err, &err_text}}) {
      if (pipe->read_end < 0) continue;
      fds[count] = pollfd{pipe->read_end, POLLIN, 0};
      targets[count] = {pipe, text};
      ++count;
    }
    if (count == 0) return;
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (n > 0) {
        targets[i].second->append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        targets[i].first->close_read();
      }
    }
  }
}

}  // namespace

std::expected<ProcessOutput, std::string> run_process(std::span<const std::string> argv,
                                                      ChildOutput output) {
  if (argv.empty()) return std::unexpected(std::string("empty argument list"));

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const bool capture = output == ChildOutput::kCapture;
  Pipe out;
  Pipe err;
  if (capture && (!out.open() || !err.open())) return std::unexpected(errno_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Only the standard streams reach the child. An inherited listening socket
  // would keep the port accepting after the server closed it, for as long as
  // the child lives. (Sockets are also close-on-exec where they are made.)
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(errno_text(spawned));

  ProcessOutput result;
  if (capture) {
    out.close_write();
    err.close_write();
    drain(out, result.standard_output, err, result.standard_error);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tessaframe::util
