/*
 * Builds the replies for the health and command routes, leaving reading requests and writing
 * replies to the connection code. That code uses is_json_content_type to vet a POST's
 * Content-Type, body_read_failure when buffering fails, health_handler for GET /health and
 * command_handler once the body is buffered. command_handler parses the body, answers at once when
 * immediate_reply_text has a reply, and otherwise dispatches the command and serializes the
 * resulting envelope through envelope_reply.
 */
#include "ipc/transport/http_handlers.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/commands.hpp"
#include "ipc/commands/dispatcher.hpp"
#include "ipc/commands/schema.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::transport {
namespace {

HttpReply plain(unsigned status, std::string body) {
  return HttpReply{status, kPlainTextContentType, std::move(body)};
}

HttpReply envelope_reply(const commands::ResponseEnvelope& envelope) {
  auto text = envelope.to_json_text();
  // A serialization failure becomes a plain-text 500 whose body is the serializer's error text.
  if (!text) return plain(500, std::move(text.error()));
  return HttpReply{200, kJsonContentType, std::move(*text)};
}

// Accepts lowercase letters only, because its one caller passes text already lowered; an uppercase
// letter would be refused.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  // Parameters (charset and the like) do not matter; only the media type does.
  const std::string lowered = util::ascii_lower(content_type);
  // Keeps the text before the first ';' (all of it when there is none, since find gives npos),
  // then trims it: "Application/JSON; charset=utf-8" gives "application/json".
  const std::string_view essence =
      util::trim_ows(std::string_view(lowered).substr(0, std::min(lowered.size(), lowered.find(';'))));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = essence.substr(0, slash);
  const std::string_view subtype = essence.substr(slash + 1);
  if (type != "application" || !is_token(subtype)) return false;
  // The size check needs at least one character before "+json", so "+json" alone is refused while
  // "vnd.api+json" passes; a second '/' fails is_token.
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

HttpReply body_read_failure(std::string_view cause) {
  return plain(400, "Failed to buffer the request body: " + std::string(cause));
}

HttpReply health_handler(const commands::AppState& state) {
  return HttpReply{200, kJsonContentType,
                   commands::health_envelope_text(commands::accessibility_trusted(state),
                                                  util::now_utc(), state.description.get())};
}

boost::asio::awaitable<HttpReply> command_handler(commands::AppState state, std::string body) {
  // Path tracking fills error.path, which the 422 text puts before the message.
  auto envelope = core::parse_command_envelope(body, /*track_path=*/true);
  if (!envelope) {
    const core::ReadError& error = envelope.error();
    // Only a syntax error gets 400; every other read error means valid JSON in the wrong shape and
    // gets 422.
    if (error.kind == core::ReadError::Kind::Syntax) {
      HttpReply reply = plain(400, "Failed to parse the request body as JSON: " + error.message);
      co_return reply;
    }
    std::string text = "Failed to deserialize the JSON body into the target type: ";
    if (!error.path.empty()) text += error.path + ": ";
    text += error.message;
    co_return plain(422, std::move(text));
  }
  // Checked before anything is moved, because state and the envelope are still needed if no
  // immediate reply exists.
  if (auto immediate = commands::immediate_reply_text(state, *envelope)) {
    co_return HttpReply{200, kJsonContentType, std::move(*immediate)};
  }
  core::CommandEnvelope command = std::move(*envelope);
  // State and command are moved into the dispatcher; neither may be used after this line.
  const commands::ResponseEnvelope reply = co_await commands::dispatch_command(std::move(state), std::move(command));
  co_return envelope_reply(reply);
}

}  // namespace tessaframe::ipc::transport
