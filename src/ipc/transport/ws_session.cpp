#include "ipc/transport/ws_session.hpp"

#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "core/commands.hpp"
#include "ipc/commands/dispatcher.hpp"
#include "ipc/commands/schema.hpp"
#include "log/log.hpp"

namespace tessaframe::ipc::transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using log::Level;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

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
