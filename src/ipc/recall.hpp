// recall: compare a stored layout with the open windows, close what does not
// belong, place what stays, and answer which windows the device must open.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/commands.hpp"
#include "ipc/app_state.hpp"
#include "ipc/command_result.hpp"

namespace tessaframe::ipc {

boost::asio::awaitable<CommandResult> recall_command(AppState state, core::payload::Recall payload);

}  // namespace tessaframe::ipc
