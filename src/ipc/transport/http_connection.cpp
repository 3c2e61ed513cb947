/*
 * Serves one connection's HTTP/1.1 requests in turn: run reads only the headers, serve_request
 * routes by path and method behind the local guard, and POST /command goes on to serve_command to
 * read its body. Replies, the interim 100 Continue and refusals are written by respond,
 * send_continue and refuse_malformed. A GET or HEAD to /ws that passes the upgrade checks stops
 * being HTTP and hands the stream to the WebSocket handler. idle_ is true only while waiting for
 * headers, so close_if_idle cancels only a connection with no request in flight. The shared
 * stopping flag ends the loop before the next read.
 */
#include "ipc/transport/http_connection.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "ipc/transport/http_connection_detail.hpp"
#include "ipc/transport/http_handlers.hpp"
#include "ipc/transport/local_guard.hpp"
#include "ipc/transport/request_target.hpp"
#include "ipc/transport/ws_session.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using http_detail::kAsTuple;
using http_detail::kLingerMaxBytes;
using http_detail::kLingerTime;
using http_detail::kTransferTimeout;

// Request lines and headers beyond this are refused with 431.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

enum class Route { Health, Command, WebSocket, Unknown };

// Exact, case-sensitive match on the path with the query already split off, so "/health/" or
// "/Health" is Unknown and gets 404.
Route route_of(std::string_view path) {
  if (path == "/health") return Route::Health;
  if (path == "/command") return Route::Command;
  if (path == "/ws") return Route::WebSocket;
  return Route::Unknown;
}

// Errors that end a connection without anything to answer.
bool is_quiet_end(const beast::error_code& error) {
  // Each of these ends run's loop with no reply written; any other read error is answered with 400
  // or 431.
  return error == http::error::end_of_stream || error == http::error::partial_message ||
         error == asio::error::eof || error == asio::error::operation_aborted ||
         error == asio::error::connection_reset || error == asio::error::broken_pipe ||
         error == beast::error::timeout;
}

// Case-insensitive, so "100-Continue" matches; a value carrying other tokens besides it does not.
bool expects_continue(const http::request_header<>& request) {
  const auto expect = request.find(http::field::expect);
  return expect != request.end() && util::ascii_lower(expect->value()) == "100-continue";
}

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket,
                               std::shared_ptr<HttpServerShared> shared,
                               std::function<void()> on_leave)
    : executor_(socket.get_executor()),
      stream_(std::move(socket)),
      shared_(std::move(shared)),
      on_leave_(std::move(on_leave)) {}

void HttpConnection::close_if_idle() {
  // Posting keeps idle_ and stream_ on the strand; self keeps the connection alive until the
  // handler runs. The cancel makes the pending header read end with operation_aborted, a quiet
  // end.
  asio::post(executor_, [self = shared_from_this()] {
    // Not idle: the request in flight is answered, then the stopping flag
    // ends the connection.
    if (self->idle_) self->stream_.cancel();
  });
}

void HttpConnection::leave_http() {
  // Emptying on_leave_ before the call makes a second call do nothing, as when the upgrade path
  // leaves and LeaveOnExit runs later.
  if (auto leave = std::exchange(on_leave_, nullptr)) leave();
}

asio::awaitable<void> HttpConnection::run() {
  // Held across every suspension so the connection outlives its own coroutine.
  const auto self = shared_from_this();
  struct LeaveOnExit {
    HttpConnection& connection;
    ~LeaveOnExit() { connection.leave_http(); }
  } leave_on_exit{*this};
  // Replies are first written without waiting (see write_message); reads
  // stay asynchronous whatever this mode says.
  beast::error_code ignored;
  stream_.socket().non_blocking(true, ignored);

  for (;;) {
    // Checked before each read, so after a stop the current reply is the last one.
    if (shared_->stopping.load()) break;
    HeaderParser parser;
    parser.header_limit(kHeaderLimit);
    // Each route decides about the body; POST /command sets its own limit.
    parser.body_limit(boost::none);
    // Clears the deadline left by a previous transfer: waiting for the next request has none.
    stream_.expires_never();
    idle_ = true;
    const auto [error, size] = co_await http::async_read_header(stream_, buffer_, parser, kAsTuple);
    (void)size;
    idle_ = false;
    if (error) {
      if (is_quiet_end(error)) break;
      // An oversized request line or header block gives 431 and any other parse error 400;
      // refuse_malformed then drains and closes.
      const unsigned status = error == http::error::header_limit ? 431 : 400;
      co_await refuse_malformed(status);
      co_return;
    }
    // Close and Upgraded return at once; respond has already closed the socket when it returns
    // Close.
    const After after = co_await serve_request(parser);
    if (after != After::KeepAlive) co_return;
  }
  // Reached only through a break, with no request body pending, so nothing is drained.
  co_await close_gracefully(/*drain=*/false);
}

// Coroutine rule of this file and http_connection_replies.cpp: arguments of
// a co_await are named locals, never temporaries. GCC 12 can destroy
// temporaries that live across a suspension twice.
asio::awaitable<HttpConnection::After> HttpConnection::serve_request(HeaderParser& parser) {
  const http::request_header<>& request = parser.get().base();
  // Taken now because serve_command moves the parser and the upgrade releases its message.
  const Facts facts{request.version(), parser.get().keep_alive(),
                    request.method() == http::verb::head};
  Trace trace(request);
  const http::verb method = request.method();
  const RequestTarget target = split_request_target(std::string_view(request.target()));
  const Route route = route_of(target.path);
  const bool reads = method == http::verb::get || method == http::verb::head;

  const auto host = request.find(http::field::host);
  const GuardRequest guard{
      .host = host == request.end() ? std::nullopt : std::optional(std::string_view(host->value())),
      .duplicate_host = request.count(http::field::host) > 1,
      .target_authority = target.authority,
      .has_origin = request.find(http::field::origin) != request.end(),
      .origin_sensitive_route = (route == Route::Command && method == http::verb::post) ||
                                (route == Route::WebSocket && reads),
  };
  const auto refusal = check_local_request(guard);
  // A refused command falls through to the 403 below.
  if (!refusal && route == Route::Command && method == http::verb::post) {
    const After after = co_await serve_command(parser, facts, trace);
    co_return after;
  }
  if (!refusal && route == Route::WebSocket && reads) {
    const auto upgrade_refusal = check_ws_upgrade(request);
    if (!upgrade_refusal) {
      // From here on the connection is a WebSocket session: a graceful stop
      // no longer waits for it.
      leave_http();
      http::request<http::empty_body> upgrade = parser.release();
      // The session's own writes wait for the socket like any asynchronous write.
      beast::error_code ignored;
      stream_.socket().non_blocking(false, ignored);
      // Capturing trace by reference holds because ws_handler is awaited inside this frame.
      std::function<void(unsigned)> on_handshake = [&trace](unsigned status) {
        trace.finished(status);
      };
      commands::AppState state = shared_->state;
      co_await ws_handler(std::move(stream_), std::move(upgrade), std::move(state),
                          std::move(on_handshake));
      co_return After::Upgraded;
    }
    Reply reply({upgrade_refusal->status, kPlainTextContentType,
                 std::string(upgrade_refusal->body)});
    // A GET to /ws that carried a body leaves is_done false, so respond closes the connection
    // instead of keeping it alive.
    const After after = co_await respond(std::move(reply), facts, parser.is_done(), trace);
    co_return after;
  }

  // Known path with the wrong method gives 405 with Allow, e.g. GET /command gives "POST" and POST
  // /health gives "GET,HEAD".
  Reply reply({404, "", ""});
  if (refusal) {
    reply = Reply({403, kPlainTextContentType, std::string(refusal_text(*refusal))});
  } else if (route == Route::Health && reads) {
    reply = Reply(health_handler(shared_->state));
  } else if (route != Route::Unknown) {
    reply = Reply({405, "", ""}, route == Route::Command ? "POST" : "GET,HEAD");
  }
  const After after = co_await respond(std::move(reply), facts, parser.is_done(), trace);
  co_return after;
}

asio::awaitable<HttpConnection::After> HttpConnection::serve_command(HeaderParser& parser,
                                                                     Facts facts, Trace& trace) {
  const http::request_header<>& request = parser.get().base();
  // A missing Content-Type reads as an empty value, which is_json_content_type judges like any
  // other.
  if (!is_json_content_type(std::string_view(request[http::field::content_type]))) {
    Reply reply({415, kPlainTextContentType, std::string(kUnsupportedMediaTypeText)});
    const After after = co_await respond(std::move(reply), facts, parser.is_done(), trace);
    co_return after;
  }
  const Reply too_large({413, kPlainTextContentType, std::string(kBodyLimitText)});
  // A declared length over the limit is refused before a byte of it is read.
  if (const auto length = parser.content_length(); length && *length > kCommandBodyLimit) {
    // false: the body is left unread, so respond closes the connection and drains it.
    const After after = co_await respond(too_large, facts, false, trace);
    co_return after;
  }
  // From here the 100 Continue write and the body read are bounded by kTransferTimeout.
  stream_.expires_after(kTransferTimeout);
  // A client that asked for 100-continue may wait before sending its body; without this reply the
  // body read would stall until the timeout.
  if (!parser.is_done() && expects_continue(request)) {
    const bool sent = co_await send_continue(facts.version);
    if (!sent) co_return After::Close;
  }

  // The body parser takes over the header parser's state, and buffer_ keeps the bytes already
  // received, so the read picks up where the header read stopped.
  http::request_parser<http::string_body> body_parser(std::move(parser));
  body_parser.body_limit(kCommandBodyLimit);
  const auto [error, size] = co_await http::async_read(stream_, buffer_, body_parser, kAsTuple);
  (void)size;
  // Catches bodies with no declared length, such as chunked ones, that pass the limit while being
  // read.
  if (error == http::error::body_limit) {
    const After after = co_await respond(too_large, facts, false, trace);
    co_return after;
  }
  if (error) {
    Reply failure(body_read_failure(error.message()));
    const After after = co_await respond(std::move(failure), facts, false, trace);
    co_return after;
  }
  std::string body = std::move(body_parser.get().body());
  commands::AppState state = shared_->state;
  HttpReply handled = co_await command_handler(std::move(state), std::move(body));
  Reply reply(std::move(handled));
  // The whole body has been read, so the connection may stay alive.
  const After after = co_await respond(std::move(reply), facts, true, trace);
  co_return after;
}

asio::awaitable<void> HttpConnection::close_gracefully(bool drain) {
  beast::error_code ignored;
  // Sending FIN first lets the peer read the reply to its end before the close.
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  if (drain) {
    stream_.expires_after(kLingerTime);
    std::array<char, 16 * 1024> sink;
    std::size_t drained = 0;
    // Stops at kLingerMaxBytes, at end of stream, or when kLingerTime expires, e.g. at most 256
    // reads of 16 KiB for 4 MiB.
    while (drained < kLingerMaxBytes) {
      const auto [error, size] = co_await stream_.async_read_some(asio::buffer(sink), kAsTuple);
      if (error) break;
      drained += size;
    }
  }
  stream_.close();
}

}  // namespace tessaframe::ipc::transport
