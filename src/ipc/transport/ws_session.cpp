#include "ipc/transport/ws_session.hpp"

#include <chrono>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>

#include "core/commands.hpp"
#include "ipc/commands/dispatcher.hpp"
#include "ipc/commands/schema.hpp"
#include "log/log.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using log::Level;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// Whether any comma-separated token of any `name` header, up to an optional
// "/version" suffix, equals `token` without regard to ASCII case.
bool has_token(const http::request_header<>& request, http::field name, std::string_view token) {
  const auto [first, last] = request.equal_range(name);
  for (auto it = first; it != last; ++it) {
    std::string_view rest = it->value();
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view item = util::trim_ows(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      item = util::trim_ows(item.substr(0, item.find('/')));
      if (util::ascii_lower(item) == token) return true;
    }
  }
  return false;
}

// The session's farewell, written from a destructor so that it also ends a
// session whose coroutine is destroyed when the runtime goes away.
struct DisconnectedLine {
  DisconnectedLine() = default;
  DisconnectedLine(const DisconnectedLine&) = delete;
  DisconnectedLine& operator=(const DisconnectedLine&) = delete;
  ~DisconnectedLine() { TF_LOG(Level::Info, kWsLogTarget, "websocket client disconnected"); }
};

asio::awaitable<std::string> dispatched_reply_text(const commands::AppState& state,
                                                   core::CommandEnvelope command) {
  commands::AppState copy = state;
  const commands::ResponseEnvelope reply =
      co_await commands::dispatch_command(std::move(copy), std::move(command));
  co_return ws_reply_text(reply, reply.to_json_text());
}

}  // namespace

std::optional<WsRefusal> check_ws_upgrade(const http::request_header<>& request) {
  if (!has_token(request, http::field::connection, "upgrade")) {
    return WsRefusal{400, "Connection header did not include 'upgrade'"};
  }
  if (!has_token(request, http::field::upgrade, "websocket")) {
    return WsRefusal{400, "`Upgrade` header did not include 'websocket'"};
  }
  const auto version = request.find(http::field::sec_websocket_version);
  if (version == request.end() || util::trim_ows(version->value()) != "13") {
    return WsRefusal{400, "`Sec-WebSocket-Version` header did not include '13'"};
  }
  if (request.find(http::field::sec_websocket_key) == request.end()) {
    return WsRefusal{400, "`Sec-WebSocket-Key` header missing"};
  }
  // HTTP/1.0 has no upgrade mechanism and a HEAD request has no connection to
  // hand over: the headers are fine but there is nothing to upgrade.
  if (request.version() != 11 || request.method() != http::verb::get) {
    return WsRefusal{426,
                     "WebSocket request couldn't be upgraded since no upgrade state was present"};
  }
  return std::nullopt;
}

asio::awaitable<void> ws_handler(beast::tcp_stream stream, http::request<http::empty_body> request,
                                 commands::AppState state,
                                 std::function<void(unsigned status)> on_handshake) {
  WsStream socket(std::move(stream), kWsFrameLimit);
  // No idle timeout and no keep-alive pings: a device may stay quiet for a
  // long time, and the session ends only when the peer leaves.
  socket.set_option(websocket::stream_base::timeout{
      .handshake_timeout = std::chrono::seconds(30),
      .idle_timeout = websocket::stream_base::none(),
      .keep_alive_pings = false,
  });
  socket.read_message_max(kWsMessageLimit);
  const auto [accept_error] = co_await socket.async_accept(request, kAsTuple);
  if (accept_error) {
    if (accept_error.category() ==
        websocket::make_error_code(websocket::error::no_sec_key).category()) {
      on_handshake(400);
    }
    co_return;
  }
  on_handshake(101);
  co_await handle_socket(std::move(socket), std::move(state));
}

std::string ws_reply_text(const commands::ResponseEnvelope& reply,
                          std::expected<std::string, std::string> serialized) {
  if (serialized) return std::move(*serialized);
  TF_LOG(Level::Error, kWsLogTarget, "failed to serialize websocket response",
         {"error", serialized.error()});
  auto fallback = commands::ResponseEnvelope::error(
                      reply.request_id, core::ErrorCode::kInternalError,
                      "failed to serialize response: " + serialized.error())
                      .to_json_text();
  if (fallback) return std::move(*fallback);
  // Not even the error envelope could be written: a fixed one without the id.
  return R"({"schema_version":"1.0","request_id":null,"status":"error","data":null,)"
         R"("error":{"code":"internal_error","message":"failed to serialize response"}})";
}

asio::awaitable<void> handle_socket(WsStream socket, commands::AppState state) {
  TF_LOG(Level::Info, kWsLogTarget, "websocket client connected");
  const DisconnectedLine farewell;
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    const auto [read_error, read_size] = co_await socket.async_read(buffer, kAsTuple);
    (void)read_size;
    if (read_error == websocket::error::closed) {
      TF_LOG(Level::Info, kWsLogTarget, "websocket client closed connection");
      break;
    }
    // The stream ended without a close frame, or we are being torn down.
    if (read_error == asio::error::eof || read_error == asio::error::operation_aborted) break;
    if (read_error) {
      TF_LOG(Level::Warn, kWsLogTarget, "websocket receive error", {"error", read_error.message()});
      break;
    }
    // Binary messages carry no commands; pings and pongs never get here.
    if (!socket.got_text()) continue;

    const auto data = buffer.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    std::string json;
    auto envelope = core::parse_command_envelope(text);
    if (!envelope) {
      const auto refusal = commands::ResponseEnvelope::error(
          std::nullopt, core::ErrorCode::kInvalidJson, "Invalid command payload: " + envelope.error().message);
      json = ws_reply_text(refusal, refusal.to_json_text());
    } else if (auto immediate = commands::immediate_reply_text(state, *envelope)) {
      // Answered on the spot: no document, no coroutine, no copy of the state.
      json = std::move(*immediate);
    } else {
      json = co_await dispatched_reply_text(state, std::move(*envelope));
    }
    socket.text(true);
    const auto [write_error, written] = co_await socket.async_write(asio::buffer(json), kAsTuple);
    (void)written;
    if (write_error) {
      TF_LOG(Level::Warn, kWsLogTarget, "failed to send websocket response",
             {"error", write_error.message()});
      break;
    }
  }
}

}  // namespace tessaframe::ipc::transport
