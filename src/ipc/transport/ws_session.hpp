// GET /ws: the opening-handshake checks and the session that follows.
//
// A session serves strictly one message at a time: it reads a message,
// answers it and only then reads the next, so replies leave in the order the
// commands came in. Sessions leave the HTTP connection at the upgrade and are
// not waited for by a graceful shutdown; dropping the runtime ends them.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "ipc/commands/app_state.hpp"
#include "ipc/commands/schema.hpp"
#include "ipc/transport/limits.hpp"
#include "ipc/transport/ws_frame_limit.hpp"

namespace tessaframe::ipc::transport {

inline constexpr std::string_view kWsLogTarget = "ipc::handlers";

using WsStream = boost::beast::websocket::stream<FrameLimitedStream>;

struct WsRefusal {
  unsigned status;
  std::string_view body;
};

// Why an upgrade request cannot be accepted, checked in this order: the
// Connection token, the Upgrade token, the version, the key; then whether the
// request can be upgraded at all (only an HTTP/1.1 GET can). nullopt: accept.
std::optional<WsRefusal> check_ws_upgrade(const boost::beast::http::request_header<>& request);

// Performs the opening handshake (no subprotocol) on a request that passed
// check_ws_upgrade, then runs the session. `on_handshake` gets the status of
// the handshake response once it has left: 101, or the 400 the WebSocket
// layer sends for a key it cannot use. Bytes the peer sent after the upgrade
// request and before our answer are not expected and not kept.
boost::asio::awaitable<void> ws_handler(
    boost::beast::tcp_stream stream,
    boost::beast::http::request<boost::beast::http::empty_body> request, commands::AppState state,
    std::function<void(unsigned status)> on_handshake);

// The text sent for a reply, given the outcome of serialising it. Every
// command gets exactly one envelope: a reply that cannot be written is logged
// ("failed to serialize websocket response") and replaced by an
// "internal_error" envelope carrying the serializer's error.
std::string ws_reply_text(const commands::ResponseEnvelope& reply,
                          std::expected<std::string, std::string> serialized);

// Runs one session on an accepted WebSocket until the peer leaves or the
// connection fails. Logs "websocket client connected" first and
// "websocket client disconnected" last, however the session ends (also when
// the runtime is dropped under it).
boost::asio::awaitable<void> handle_socket(WsStream socket, commands::AppState state);

}  // namespace tessaframe::ipc::transport
