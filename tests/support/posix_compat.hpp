// The few Linux calls the tests make, with what macOS offers in their place,
// so that the tests build and run on a Mac too (the product needs none of
// this).
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>

#include <csignal>
#endif

namespace tessaframe::testing {

// pipe2(fds, O_CLOEXEC): both ends closed on exec. Where pipe2 is missing the
// flag is set afterwards (tests start no children on other threads meanwhile).
inline int pipe_cloexec(int fds[2]) {
#if defined(__linux__)
  return ::pipe2(fds, O_CLOEXEC);
#else
  if (::pipe(fds) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return -1;
    }
  }
  return 0;
#endif
}

// A socket that is closed on exec and, where sends cannot say so per call,
// never raises SIGPIPE.
inline int socket_cloexec(int domain, int type, int protocol) {
#if defined(SOCK_CLOEXEC)
  return ::socket(domain, type | SOCK_CLOEXEC, protocol);
#else
  const int fd = ::socket(domain, type, protocol);
  if (fd < 0) return fd;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  return fd;
#endif
}

// accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), as socket_cloexec.
inline int accept_cloexec(int listener) {
#if defined(__linux__)
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return fd;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  return fd;
#endif
}

// send() flags that keep a peer that has gone from raising SIGPIPE (elsewhere
// the socket's SO_NOSIGPIPE does it).
#if defined(MSG_NOSIGNAL)
inline constexpr int kSendNoSignal = MSG_NOSIGNAL;
#else
inline constexpr int kSendNoSignal = 0;
#endif

// In a child between fork and exec: it is killed when the test process dies
// (Linux); elsewhere the test's own clean-up has to end it.
inline void die_with_parent() {
#if defined(__linux__)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

}  // namespace tessaframe::testing
