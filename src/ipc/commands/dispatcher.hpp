// Turns one parsed command envelope into exactly one response envelope. Both
// transports call it; it never fails: every problem is an error envelope.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "core/window_controller.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/command_result.hpp"
#include "ipc/commands/schema.hpp"

namespace tessaframe::ipc::commands {

boost::asio::awaitable<ResponseEnvelope> dispatch_command(AppState state,
                                                          core::CommandEnvelope envelope);

// {"service":"tessaframe","status":"healthy","timestamp":<now>}, shared with GET /health.
nlohmann::json health_data();

// The one mapping from controller errors to reply codes; the message is kept.
CommandError map_controller_error(const core::WindowControllerError& error);

}  // namespace tessaframe::ipc::commands
