// The layout commands other than recall: capture, list, delete, store one
// layout, and replace the store from a state blob. Each returns reply data or
// an error code and message, and none changes the store or the registry when
// it fails. The dispatcher has already checked the payload variant.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>

#include "core/commands.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/command_result.hpp"

namespace tessaframe::ipc::commands {

// Captures the Live plug-in windows as a new layout named by the payload
// ("snapshot" without one). {"snapshot": layout}.
boost::asio::awaitable<CommandResult> snapshot_command(
    AppState state, std::optional<core::payload::Snapshot> payload);

// {"snapshots": [{"created_at", "id", "name", "window_count"}, ...]} in store order.
boost::asio::awaitable<CommandResult> list_snapshots_command(AppState state);

// {"deleted": whether one was removed, "snapshot_id"}.
boost::asio::awaitable<CommandResult> delete_snapshot_command(
    AppState state, core::payload::DeleteSnapshot payload);

// Stores the layout unchanged, replacing one with its id. {"name", "restored_id"}.
boost::asio::awaitable<CommandResult> restore_snapshot_command(
    AppState state, core::payload::RestoreSnapshot payload);

// Replaces the whole store with the layouts of the blob, or leaves it as it
// was on any error ("invalid_payload"). {"restored_snapshots": count}.
boost::asio::awaitable<CommandResult> restore_state_blob_command(
    AppState state, core::payload::RestoreStateBlob payload);

}  // namespace tessaframe::ipc::commands
