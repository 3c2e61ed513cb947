// recall: compare a stored layout with the open windows, close what does not
// belong, place what stays, and answer which windows the device must open.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/commands.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/command_result.hpp"

namespace tessaframe::ipc::commands {

boost::asio::awaitable<CommandResult> recall_command(AppState state, core::payload::Recall payload);

}  // namespace tessaframe::ipc::commands
