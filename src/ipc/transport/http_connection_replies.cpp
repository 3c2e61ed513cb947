// The answering side of HttpConnection: replies, the interim 100 Continue,
// and the refusal of a malformed request (see http_connection_detail.hpp).
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "ipc/transport/http_connection.hpp"
#include "ipc/transport/http_connection_detail.hpp"
#include "ipc/transport/http_handlers.hpp"

namespace tessaframe::ipc::transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using http_detail::kAsTuple;
using http_detail::kTransferTimeout;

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

// Arguments of a co_await are named locals, never temporaries (see
// http_connection.cpp).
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

// The two below go through write_message too: one write operation per body
// type is what this unit instantiates.
asio::awaitable<bool> HttpConnection::send_continue(unsigned version) {
  http::response<http::empty_body> go_on{http::status::continue_, version};
  const beast::error_code error = co_await write_message(stream_, go_on);
  co_return !error;
}

asio::awaitable<void> HttpConnection::refuse_malformed(unsigned status) {
  http::response<http::empty_body> response{static_cast<http::status>(status), 11};
  response.keep_alive(false);
  response.content_length(0);
  const beast::error_code error = co_await write_message(stream_, response);
  if (!error) co_await close_gracefully(/*drain=*/true);
}

}  // namespace tessaframe::ipc::transport
