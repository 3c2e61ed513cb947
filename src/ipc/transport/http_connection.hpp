// One HTTP/1.1 connection of the local endpoint: reads requests one after
// another (keep-alive), routes them and writes the replies. Internal to the
// server; HttpServer creates, tracks and stops connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "ipc/commands/app_state.hpp"

namespace tessaframe::ipc::transport {

// What the server shares with its connections.
struct HttpServerShared {
  explicit HttpServerShared(commands::AppState state) : state(std::move(state)) {}
  const commands::AppState state;
  // Set once by the graceful stop: no request is read after the current one.
  std::atomic<bool> stopping{false};
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  // `socket` must run on a strand of its own. `on_leave` is called exactly
  // once, from the connection's strand or from a destructor, when the
  // connection stops being an HTTP connection (it ended, or it became a
  // WebSocket session).
  HttpConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<HttpServerShared> shared,
                 std::function<void()> on_leave);

  // Serves requests until the peer leaves, a reply asks to close, the server
  // stops, or an upgrade turns the connection into a WebSocket session (which
  // then runs inside this coroutine). Must run on executor().
  boost::asio::awaitable<void> run();

  // Closes the connection if it is waiting for a request. Any thread.
  void close_if_idle();

  boost::asio::any_io_executor executor() const { return executor_; }

 private:
  using HeaderParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;
  enum class After { KeepAlive, Close, Upgraded };
  struct Reply;
  struct Facts;
  class Trace;

  boost::asio::awaitable<After> serve_request(HeaderParser& parser);
  boost::asio::awaitable<After> serve_command(HeaderParser& parser, Facts facts, Trace& trace);
  boost::asio::awaitable<After> respond(Reply reply, Facts facts, bool body_consumed, Trace& trace);
  // Writes "100 Continue"; false when the peer is gone.
  boost::asio::awaitable<bool> send_continue(unsigned version);
  boost::asio::awaitable<void> refuse_malformed(unsigned status);
  boost::asio::awaitable<void> close_gracefully(bool drain);
  void leave_http();

  boost::asio::any_io_executor executor_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<HttpServerShared> shared_;
  std::function<void()> on_leave_;
  bool idle_ = false;  // only touched on the strand
};

}  // namespace tessaframe::ipc::transport
