/*
 * Handlers for the layout commands other than recall. Snapshot lists windows through the
 * controller, refreshes the registry, keeps the Live plug-in windows, records the display
 * arrangement and saves the layout. List, delete and restore go straight to storage.
 * restore_state_blob parses the blob into layouts and replaces the whole store, adding a warning
 * when the blob had no "scopes" object.
 */
#include "ipc/commands/layout_commands.hpp"

#include <utility>
#include <vector>

#include "core/state_blob.hpp"
#include "ipc/commands/dispatcher.hpp"
#include "ipc/commands/recall/identity_keys.hpp"
#include "platform/ax/displays.hpp"
#include "util/time.hpp"

namespace tessaframe::ipc::commands {

namespace {

constexpr std::string_view kDefaultSnapshotName = "snapshot";

core::LayoutWindowState to_layout_window(const core::WindowInfo& window) {
  core::LayoutWindowState state;
  state.window_id = window.id;
  state.app_name = window.app_name;
  state.title = window.title;
  state.x = window.x;
  state.y = window.y;
  state.width = window.width;
  state.height = window.height;
  state.visible = window.visible;
  return state;
}

nlohmann::json summary(const core::LayoutSnapshot& snapshot) {
  nlohmann::json entry = nlohmann::json::object();
  entry["id"] = snapshot.id.to_string();
  entry["name"] = snapshot.name;
  entry["created_at"] = util::format_rfc3339(snapshot.created_at);
  entry["window_count"] = snapshot.windows.size();
  return entry;
}

}  // namespace

boost::asio::awaitable<CommandResult> snapshot_command(
    AppState state, std::optional<core::payload::Snapshot> payload) {
  std::string name(kDefaultSnapshotName);
  // A payload without a name keeps the default name.
  if (payload && payload->name) name = *payload->name;

  auto listed = co_await state.controller->list_windows();
  // A failed listing returns before the registry or the store is touched.
  if (!listed) co_return std::unexpected(map_controller_error(listed.error()));
  // The registry is refreshed with every listed window, not only the plug-in windows kept below.
  co_await state.registry->refresh(*listed);

  core::LayoutSnapshot snapshot;
  snapshot.id = core::Uuid::random_v4();
  snapshot.name = std::move(name);
  snapshot.created_at = util::now_utc();
  for (const auto& window : *listed) {
    if (is_live_plugin_window(window)) snapshot.windows.push_back(to_layout_window(window));
  }
  // The arrangement the windows were placed on, so that a recall on other
  // displays can move them with their display. Unreadable: left out, and the
  // layout is recalled as one made before arrangements were recorded.
  if (state.displays) {
    const std::vector<platform::ax::DisplayArea> areas = state.displays->display_areas();
    // An empty list leaves snapshot.displays unset, the same as when there is no display source.
    if (!areas.empty()) snapshot.displays = platform::ax::to_layout_displays(areas);
  }

  co_await state.storage->save_snapshot(snapshot);
  nlohmann::json data = nlohmann::json::object();
  data["snapshot"] = core::to_json(snapshot);
  co_return data;
}

boost::asio::awaitable<CommandResult> list_snapshots_command(AppState state) {
  const auto snapshots = co_await state.storage->list_snapshots();
  nlohmann::json summaries = nlohmann::json::array();
  for (const auto& snapshot : snapshots) summaries.push_back(summary(snapshot));
  nlohmann::json data = nlohmann::json::object();
  data["snapshots"] = std::move(summaries);
  co_return data;
}

boost::asio::awaitable<CommandResult> delete_snapshot_command(
    AppState state, core::payload::DeleteSnapshot payload) {
  // deleted is false when no layout had this id, and the id is echoed either way.
  const bool deleted = co_await state.storage->remove_snapshot(payload.snapshot_id);
  nlohmann::json data = nlohmann::json::object();
  data["snapshot_id"] = payload.snapshot_id.to_string();
  data["deleted"] = deleted;
  co_return data;
}

boost::asio::awaitable<CommandResult> restore_snapshot_command(
    AppState state, core::payload::RestoreSnapshot payload) {
  nlohmann::json data = nlohmann::json::object();
  // The reply is built before the snapshot is moved into storage.
  data["restored_id"] = payload.snapshot.id.to_string();
  data["name"] = payload.snapshot.name;
  co_await state.storage->save_snapshot(std::move(payload.snapshot));
  co_return data;
}

namespace {

// Read again only for a blob that held no layout: a large one has some.
bool has_scopes_object(const std::string& state_json) {
  // Parsed without exceptions. Text that is not JSON gives a discarded value, which is not an
  // object, so the result is false.
  const auto blob = nlohmann::json::parse(state_json, nullptr, false);
  if (!blob.is_object()) return false;
  const auto scopes = blob.find("scopes");
  return scopes != blob.end() && scopes->is_object();
}

}  // namespace

boost::asio::awaitable<CommandResult> restore_state_blob_command(
    AppState state, core::payload::RestoreStateBlob payload) {
  auto snapshots = core::snapshots_from_state_blob(payload.state_json);
  if (!snapshots) {
    co_return command_error(core::ErrorCode::kInvalidPayload, std::move(snapshots.error().message));
  }
  const std::size_t count = snapshots->size();
  // A blob of {"scopes":{}} yields zero layouts with no warning. A blob of {} yields zero layouts
  // and the warning. In both cases the store is emptied below.
  if (count == 0 && !has_scopes_object(payload.state_json)) {
    state.warn(kWarnStateBlobWithoutScopes,
               "state_json has no \"scopes\" object: every stored layout was removed");
  }
  // Runs even when the count is zero, so an empty blob clears the store.
  co_await state.storage->replace_snapshots(std::move(*snapshots));
  nlohmann::json data = nlohmann::json::object();
  data["restored_snapshots"] = count;
  co_return data;
}

}  // namespace tessaframe::ipc::commands
