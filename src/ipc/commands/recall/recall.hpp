// recall: compare a stored layout with the open windows, close what does not
// belong, place what stays, and answer which windows the device must open.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/commands.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/command_result.hpp"

namespace tessaframe::ipc::commands {

enum class RecallMode {
  Apply,
  // preview_recall: the same plan and reply, with every close and placement
  // counted as if it succeeded and no window operation made. Only the window
  // list and the displays are read.
  Preview,
};

boost::asio::awaitable<CommandResult> recall_command(AppState state, core::payload::Recall payload,
                                                     RecallMode mode = RecallMode::Apply);

}  // namespace tessaframe::ipc::commands
