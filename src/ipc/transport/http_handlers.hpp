// What GET /health and POST /command answer, apart from the transport: the
// connection code reads the request and writes these replies. No Beast here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "ipc/commands/app_state.hpp"
#include "ipc/transport/limits.hpp"

namespace tessaframe::ipc::transport {

inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kPlainTextContentType = "text/plain; charset=utf-8";

inline constexpr std::string_view kUnsupportedMediaTypeText =
    "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBodyLimitText =
    "Failed to buffer the request body: length limit exceeded";

// A finished reply: status, Content-Type (empty: none; always one of the
// constants above, so a view) and body.
struct HttpReply {
  unsigned status = 200;
  std::string_view content_type;
  std::string body;
};

// application/json with or without parameters, or application/<x>+json;
// type and subtype compared without regard to ASCII case.
bool is_json_content_type(std::string_view content_type);

// 400 "Failed to buffer the request body: {cause}" for a body that could not be read.
HttpReply body_read_failure(std::string_view cause);

// 200 with the health envelope (request_id null), or 500 if it cannot be written.
HttpReply health_handler(const commands::AppState& state);

// Steps after the body is buffered: parse with path tracking (400 for syntax,
// 422 for a body that is not an envelope), dispatch, answer 200 with the
// envelope, or 500 when it cannot be written.
boost::asio::awaitable<HttpReply> command_handler(commands::AppState state, std::string body);

}  // namespace tessaframe::ipc::transport
