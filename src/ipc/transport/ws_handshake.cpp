// The WebSocket opening handshake: checking an upgrade request and accepting
// it. Apart from the session's reads and writes (ws_session.cpp) because
// Beast's accept, instantiated for coroutines, costs as much to compile.
#include <chrono>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include "ipc/transport/ws_session.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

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

}  // namespace tessaframe::ipc::transport
