#include "ipc/transport/http_connection.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "ipc/transport/http_handlers.hpp"
#include "ipc/transport/local_guard.hpp"
#include "ipc/transport/request_target.hpp"
#include "ipc/transport/ws_session.hpp"
#include "log/log.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using log::Level;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// Request lines and headers beyond this are refused with 431.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// An unread request body is drained for a moment before the socket closes,
// so that the peer reads our answer instead of a connection reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
// A peer that stops sending a body or stops reading our reply is dropped after
// this, so that it cannot hold a graceful stop for ever. Waiting for the next
// request has no limit: a stop ends idle connections itself.
constexpr auto kTransferTimeout = std::chrono::seconds(30);
constexpr std::size_t kLingerMaxBytes = 4 * 1024 * 1024;

enum class Route { Health, Command, WebSocket, Unknown };

Route route_of(std::string_view path) {
  if (path == "/health") return Route::Health;
  if (path == "/command") return Route::Command;
  if (path == "/ws") return Route::WebSocket;
  return Route::Unknown;
}

std::string version_text(unsigned version) {
  return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// Errors that end a connection without anything to answer.
bool is_quiet_end(const beast::error_code& error) {
  return error == http::error::end_of_stream || error == http::error::partial_message ||
         error == asio::error::eof || error == asio::error::operation_aborted ||
         error == asio::error::connection_reset || error == asio::error::broken_pipe ||
         error == beast::error::timeout;
}

bool expects_continue(const http::request_header<>& request) {
  const auto expect = request.find(http::field::expect);
  return expect != request.end() && util::ascii_lower(expect->value()) == "100-continue";
}

// Writes `message`: at once when the socket takes all of it (a reply almost
// always fits in the send buffer, so there is no timer to arm and no
// completion to wait for), the rest through an asynchronous write that
// kTransferTimeout bounds. The socket must be in non-blocking mode for the
// first part; otherwise everything goes the asynchronous way.
template <class Body>
asio::awaitable<beast::error_code> write_message(beast::tcp_stream& stream,
                                                 http::response<Body>& message) {
  http::response_serializer<Body> serializer(message);
  beast::error_code error;
  if (stream.socket().non_blocking()) {
    http::write(stream.socket(), serializer, error);
    if (error != asio::error::would_block && error != asio::error::try_again) co_return error;
  }
  stream.expires_after(kTransferTimeout);
  const auto [async_error, size] = co_await http::async_write(stream, serializer, kAsTuple);
  (void)size;
  co_return async_error;
}

}  // namespace

struct HttpConnection::Reply {
  explicit Reply(HttpReply reply, std::string_view allow = {})
      : reply(std::move(reply)), allow(allow) {}
  HttpReply reply;
  std::string_view allow;  // the Allow header of a 405
};

struct HttpConnection::Facts {
  unsigned version = 11;
  bool keep_alive = true;
  bool head = false;
};

// The request-tracing layer: one debug span per request with its method, uri
// and version; "started" on arrival, "finished" with latency and status when
// the response has left, and an error event for 5xx answers.
class HttpConnection::Trace {
 public:
  // The filter is asked once per request: with tracing off (the default) a
  // request costs one clock read here and nothing is formatted.
  explicit Trace(const http::request_header<>& request)
      : start_(std::chrono::steady_clock::now()),
        debug_(log::enabled(Level::Debug, log::kRequestTraceTarget)) {
    if (!debug_) return;
    const std::string version = version_text(request.version());
    span_ = log::Span(Level::Debug, log::kRequestTraceTarget, "request",
                      {{"method", std::string_view(request.method_string())},
                       {"uri", std::string_view(request.target())},
                       {"version", std::string_view(version)}});
    TF_LOG_IN(span_, Level::Debug, log::kRequestTraceTarget, "started processing request");
  }

  void finished(unsigned status) {
    const bool failed = status >= 500 && log::enabled(Level::Error, log::kRequestTraceTarget);
    if (!debug_ && !failed) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    const std::string latency = std::to_string(elapsed.count()) + " ms";
    TF_LOG_IN(span_, Level::Debug, log::kRequestTraceTarget, "finished processing request",
              {"latency", latency}, {"status", status});
    if (failed) {
      const std::string classification =
          "Status code: " + std::to_string(status) + " " +
          std::string(http::obsolete_reason(static_cast<http::status>(status)));
      TF_LOG_IN(span_, Level::Error, log::kRequestTraceTarget, "response failed",
                {"classification", classification}, {"latency", latency});
    }
  }

 private:
  log::Span span_;
  std::chrono::steady_clock::time_point start_;
  bool debug_;
};

HttpConnection::HttpConnection(asio::ip::tcp::socket socket,
                               std::shared_ptr<HttpServerShared> shared,
                               std::function<void()> on_leave)
    : executor_(socket.get_executor()),
      stream_(std::move(socket)),
      shared_(std::move(shared)),
      on_leave_(std::move(on_leave)) {}

void HttpConnection::close_if_idle() {
  asio::post(executor_, [self = shared_from_this()] {
    // Not idle: the request in flight is answered, then the stopping flag
    // ends the connection.
    if (self->idle_) self->stream_.cancel();
  });
}

void HttpConnection::leave_http() {
  if (auto leave = std::exchange(on_leave_, nullptr)) leave();
}

asio::awaitable<void> HttpConnection::run() {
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
    if (shared_->stopping.load()) break;
    HeaderParser parser;
    parser.header_limit(kHeaderLimit);
    // Each route decides about the body; POST /command sets its own limit.
    parser.body_limit(boost::none);
    stream_.expires_never();
    idle_ = true;
    const auto [error, size] = co_await http::async_read_header(stream_, buffer_, parser, kAsTuple);
    (void)size;
    idle_ = false;
    if (error) {
      if (is_quiet_end(error)) break;
      const unsigned status = error == http::error::header_limit ? 431 : 400;
      co_await refuse_malformed(status);
      co_return;
    }
    const After after = co_await serve_request(parser);
    if (after != After::KeepAlive) co_return;
  }
  co_await close_gracefully(/*drain=*/false);
}

// Coroutine rule of this file: arguments of a co_await are named locals,
// never temporaries. GCC 12 can destroy temporaries that live across a
// suspension twice.
asio::awaitable<HttpConnection::After> HttpConnection::serve_request(HeaderParser& parser) {
  const http::request_header<>& request = parser.get().base();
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
    const After after = co_await respond(std::move(reply), facts, parser.is_done(), trace);
    co_return after;
  }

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
  if (!is_json_content_type(std::string_view(request[http::field::content_type]))) {
    Reply reply({415, kPlainTextContentType, std::string(kUnsupportedMediaTypeText)});
    const After after = co_await respond(std::move(reply), facts, parser.is_done(), trace);
    co_return after;
  }
  const Reply too_large({413, kPlainTextContentType, std::string(kBodyLimitText)});
  // A declared length over the limit is refused before a byte of it is read.
  if (const auto length = parser.content_length(); length && *length > kCommandBodyLimit) {
    const After after = co_await respond(too_large, facts, false, trace);
    co_return after;
  }
  stream_.expires_after(kTransferTimeout);
  if (!parser.is_done() && expects_continue(request)) {
    http::response<http::empty_body> go_on{http::status::continue_, facts.version};
    const auto [error, size] = co_await http::async_write(stream_, go_on, kAsTuple);
    (void)size;
    if (error) co_return After::Close;
  }

  http::request_parser<http::string_body> body_parser(std::move(parser));
  body_parser.body_limit(kCommandBodyLimit);
  const auto [error, size] = co_await http::async_read(stream_, buffer_, body_parser, kAsTuple);
  (void)size;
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
  const After after = co_await respond(std::move(reply), facts, true, trace);
  co_return after;
}

asio::awaitable<HttpConnection::After> HttpConnection::respond(Reply reply, Facts facts,
                                                               bool body_consumed, Trace& trace) {
  http::response<http::string_body> response{static_cast<http::status>(reply.reply.status),
                                             facts.version};
  if (!reply.reply.content_type.empty()) {
    response.set(http::field::content_type, reply.reply.content_type);
  }
  if (!reply.allow.empty()) response.set(http::field::allow, reply.allow);
  response.body() = std::move(reply.reply.body);
  response.prepare_payload();
  // An unread body stands between us and the next request: close instead.
  const bool keep_alive = facts.keep_alive && body_consumed && !shared_->stopping.load();
  response.keep_alive(keep_alive);

  beast::error_code error;
  if (facts.head) {
    // The headers of the GET answer, Content-Length included, without its body.
    http::response<http::empty_body> head{std::move(response.base())};
    error = co_await write_message(stream_, head);
  } else {
    error = co_await write_message(stream_, response);
  }
  trace.finished(reply.reply.status);
  if (error) co_return After::Close;
  if (keep_alive) co_return After::KeepAlive;
  co_await close_gracefully(/*drain=*/!body_consumed);
  co_return After::Close;
}

asio::awaitable<void> HttpConnection::refuse_malformed(unsigned status) {
  http::response<http::empty_body> response{static_cast<http::status>(status), 11};
  response.keep_alive(false);
  response.content_length(0);
  stream_.expires_after(kTransferTimeout);
  const auto [error, size] = co_await http::async_write(stream_, response, kAsTuple);
  (void)size;
  if (!error) co_await close_gracefully(/*drain=*/true);
}

asio::awaitable<void> HttpConnection::close_gracefully(bool drain) {
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  if (drain) {
    stream_.expires_after(kLingerTime);
    std::array<char, 16 * 1024> sink;
    std::size_t drained = 0;
    while (drained < kLingerMaxBytes) {
      const auto [error, size] = co_await stream_.async_read_some(asio::buffer(sink), kAsTuple);
      if (error) break;
      drained += size;
    }
  }
  stream_.close();
}

}  // namespace tessaframe::ipc::transport
