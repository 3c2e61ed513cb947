// The local endpoint: GET /health, POST /command and GET /ws over HTTP/1.1
// with keep-alive, one coroutine per connection.
//
// Lifetime: bind() creates the listener; serve() accepts until shutdown() is
// called, then waits for the HTTP connections to end (requests in flight are
// answered, idle keep-alive connections are closed). WebSocket sessions leave
// the HTTP connection at the upgrade and are not waited for; they end when the
// runtime that runs them is destroyed. The object must outlive serve().
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ipc/commands/app_state.hpp"

namespace tessaframe::ipc::transport {

class HttpServer {
 public:
  // Opens, binds and listens. The error is the operating system's text
  // ("Address already in use"). Connections run on strands of `executor`,
  // which should be a multi-threaded io_context's.
  static std::expected<std::shared_ptr<HttpServer>, std::string> bind(
      boost::asio::any_io_executor executor, const boost::asio::ip::tcp::endpoint& address,
      commands::AppState state);

  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves until shutdown() and the end of every HTTP connection. An error
  // means accepting failed in a way that cannot be retried; the connections
  // then keep running until the runtime goes away.
  boost::asio::awaitable<std::expected<void, std::string>> serve();

  // Starts the graceful stop. Any thread; more than one call is harmless.
  void shutdown();

  // The bound address (the real port when port 0 was asked for).
  boost::asio::ip::tcp::endpoint local_endpoint() const;

  struct Impl;

 private:
  explicit HttpServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tessaframe::ipc::transport
