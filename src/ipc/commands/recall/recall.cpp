#include "ipc/commands/recall/recall.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipc/commands/dispatcher.hpp"
#include "ipc/commands/recall/batch_restore.hpp"
#include "ipc/commands/recall/identity_keys.hpp"
#include "ipc/commands/recall/recall_plan.hpp"
#include "ipc/commands/window_commands.hpp"
#include "platform/ax/displays.hpp"
#include "util/numbers.hpp"

namespace tessaframe::ipc::commands {
namespace {

// Where every window the recall puts somewhere goes on the displays present
// now: the restore list's windows, then the open plan's, as one layout (the
// windows of one display move as a group). Logged once per window moved.
std::vector<platform::ax::Rect> follow_layout(const core::LayoutSnapshot& layout,
                                              const RecallPlan& plan,
                                              platform::ax::Displays* displays, bool preview) {
  std::vector<platform::ax::Rect> stored;
  std::vector<const std::string*> titles;
  for (const auto* list : {&plan.restore_list, &plan.open_plan}) {
    for (const auto& window : *list) {
      stored.push_back(stored_rect(window));
      titles.push_back(&window.title);
    }
  }
  if (displays == nullptr) return stored;
  const std::vector<platform::ax::DisplayArea> present = displays->display_areas();
  const std::vector<platform::ax::DisplayArea> recorded =
      layout.displays ? platform::ax::from_layout_displays(*layout.displays)
                      : std::vector<platform::ax::DisplayArea>{};
  const std::vector<platform::ax::Followed> followed =
      platform::ax::follow_displays(recorded, present, stored);
  std::vector<platform::ax::Rect> targets;
  targets.reserve(followed.size());
  for (std::size_t i = 0; i < followed.size(); ++i) {
    platform::ax::log_followed(*titles[i], stored[i], followed[i], recorded, present, preview);
    targets.push_back(followed[i].rect);
  }
  return targets;
}

// One window the device must open, named like the open_plugin_window payload,
// at `to`: its stored bounds, or where its display went.
nlohmann::json needs_opening_entry(const core::LayoutWindowState& window, const RecallPlan& plan,
                                   const platform::ax::Rect& to) {
  return {
      {"device_locator", core::or_null(window.device_locator)},
      {"duplicate_title_group",
       plan.duplicate_keys.contains(normalize_plugin_window_title_key(window.title))},
      {"h", to.height},
      {"plugin_instance_key", core::or_null(window.plugin_instance_key)},
      {"title", window.title},
      {"title_instance_ordinal", core::or_null(window.title_instance_ordinal)},
      // Passed back as open_plugin_window's "visible": a window the layout
      // hides is opened, placed and hidden again.
      {"visible", window.visible},
      {"w", to.width},
      {"x", to.x},
      {"y", to.y},
  };
}

}  // namespace

boost::asio::awaitable<CommandResult> recall_command(AppState state,
                                                     core::payload::Recall payload,
                                                     RecallMode mode) {
  if (!state.storage || !state.controller || !state.ax || !state.blocking) {
    co_return command_error(core::ErrorCode::kInternalError, "recall is not wired to the window system");
  }

  const std::optional<core::LayoutSnapshot> layout =
      co_await state.storage->get_snapshot(payload.snapshot_id);
  if (!layout) {
    co_return command_error(core::ErrorCode::kNotFound,
                            "snapshot " + payload.snapshot_id.to_string() + " not found");
  }

  // A failed listing is not reported: the recall goes on as if nothing were
  // open. Without the permission, though, nothing could be seen, and an ok
  // that lists open windows as needing to be opened would tell the device
  // "nothing is open" where the truth is "I cannot see": refused, as the
  // preview is.
  std::vector<core::WindowInfo> open_windows;
  if (auto listed = co_await state.controller->list_windows()) {
    open_windows = std::move(*listed);
  } else if (listed.error().kind == core::WindowControllerErrorKind::PermissionDenied) {
    co_return std::unexpected(map_controller_error(listed.error()));
  }

  // Hidden, or its windows on another Space: nothing would be found, and the
  // device would be asked to open every window. Asked after the listing, so
  // that a missing permission is named as such and costs Live no call.
  {
    auto job = [ax = state.ax.get()] { return ax->require_live_shown(); };
    auto joined = co_await state.blocking->run(job);
    if (!joined) {
      co_return command_error(core::ErrorCode::kExecutionError,
                              "failed to join AX task: " + joined.error());
    }
    if (!*joined) co_return command_error(core::ErrorCode::kExecutionError, std::move(joined->error().text));
  }

  auto planned = plan_recall(*layout, open_windows);
  if (!planned) {
    co_return command_error(core::ErrorCode::kSnapshotRequiresRecapture,
                            "snapshot is missing plugin instance metadata. recapture layout "
                            "before recall. details: " +
                                planned.error());
  }
  RecallPlan& plan = *planned;

  for (const auto& window : plan.restore_list) {
    if (window.width < 0 || window.height < 0) {
      state.warn(kWarnSizeUnknown, size_unknown_text(window.title, window.width, window.height));
    }
  }

  std::vector<platform::ax::Rect> targets =
      follow_layout(*layout, plan, state.displays.get(), mode == RecallMode::Preview);
  const std::size_t restored = plan.restore_list.size();
  nlohmann::json needs_opening = nlohmann::json::array();
  for (std::size_t i = 0; i < plan.open_plan.size(); ++i) {
    needs_opening.push_back(needs_opening_entry(plan.open_plan[i], plan, targets[restored + i]));
  }
  targets.resize(restored);
  const std::size_t total_windows = plan.restore_list.size();

  ListedWindows listing(std::move(open_windows));
  auto batch = co_await restore_and_manage_batch(
      state.ax, *state.blocking, std::move(plan.restore_list), std::move(plan.close_list),
      plan.open_plan,
      BatchOptions{.displays = state.displays.get(),
                   .preview = mode == RecallMode::Preview,
                   .listing = &listing,
                   .strategy = payload.strategy.value_or(core::RecallStrategy::Written),
                   .targets = &targets});
  if (!batch) co_return command_error(core::ErrorCode::kExecutionError, std::move(batch.error()));

  nlohmann::json failed_windows = nlohmann::json::array();
  for (auto& entry : batch->failed_windows) failed_windows.push_back(std::move(entry));
  nlohmann::json outcomes = nlohmann::json::array();
  for (auto& entry : batch->outcomes) outcomes.push_back(std::move(entry));

  co_return nlohmann::json{
      {"applied_windows", batch->applied_windows},
      {"closed_windows", batch->closed_windows},
      {"failed_windows", std::move(failed_windows)},
      {"needs_opening", std::move(needs_opening)},
      {"opened_windows", batch->opened_windows},
      {"outcomes", std::move(outcomes)},
      {"snapshot_id", layout->id.to_string()},
      {"total_windows", total_windows},
  };
}

}  // namespace tessaframe::ipc::commands
