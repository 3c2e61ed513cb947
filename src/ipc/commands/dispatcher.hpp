// Turns one parsed command envelope into exactly one response envelope. Both
// transports call it; it never fails: every problem is an error envelope.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "core/window_controller.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/command_result.hpp"
#include "ipc/commands/schema.hpp"
#include "util/time.hpp"

namespace tessaframe::ipc::commands {

boost::asio::awaitable<ResponseEnvelope> dispatch_command(AppState state,
                                                          core::CommandEnvelope envelope);

// {"accessibility_trusted":<trusted>,"service":"tessaframe","status":"healthy",
// "timestamp":<now>}, shared with GET /health; with a description, its
// members beside them.
nlohmann::json health_data(bool accessibility_trusted, util::Timestamp now = util::now_utc(),
                           const HelperDescription* description = nullptr);

// What health reports as "accessibility_trusted": the state's cached check,
// false when the state has none.
bool accessibility_trusted(const AppState& state);

// The whole envelope GET /health answers (request_id null, data as above),
// byte for byte what ResponseEnvelope::ok(nullopt, health_data(trusted, now)) writes,
// without building it as a document: health is what monitors poll.
std::string health_envelope_text(bool accessibility_trusted,
                                 util::Timestamp now = util::now_utc(),
                                 const HelperDescription* description = nullptr);

// The reply to a command that is answered at once, byte for byte what
// dispatch_command would give: `health` (which devices poll between window
// commands), without a document or a coroutine. Nothing for any other command.
std::optional<std::string> immediate_reply_text(const AppState& state,
                                                const core::CommandEnvelope& envelope,
                                                util::Timestamp now = util::now_utc());

// The one mapping from controller errors to reply codes; the message is kept.
CommandError map_controller_error(const core::WindowControllerError& error);

}  // namespace tessaframe::ipc::commands
