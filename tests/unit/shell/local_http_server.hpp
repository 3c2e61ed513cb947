// A tiny HTTP server on 127.0.0.1 for tests that run a real curl: it answers
// every request with the same canned response and remembers the requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/posix_compat.hpp"

namespace tessaframe::shell::testing {

// A complete HTTP/1.1 response that closes the connection.
inline std::string http_response(int status, std::string_view reason, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string response) : response_(std::move(response)) {
    listener_ = tessaframe::testing::socket_cloexec(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LocalHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/downloads/tessaframe/release/version.json") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // The head (request line and headers) of every request so far.
  std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // Wakes now and then to see whether the test is done.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int connection = tessaframe::testing::accept_cloexec(listener_);
      if (connection < 0) continue;
      std::string head;
      char chunk[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(connection, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        head.append(chunk, static_cast<std::size_t>(n));
      }
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      std::string_view rest = response_;
      while (!rest.empty()) {
        const ssize_t n =
            ::send(connection, rest.data(), rest.size(), tessaframe::testing::kSendNoSignal);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::shutdown(connection, SHUT_WR);
      // Let the client read to the end before the socket goes.
      while (::read(connection, chunk, sizeof chunk) > 0) {
      }
      ::close(connection);
    }
  }

  std::string response_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tessaframe::shell::testing
