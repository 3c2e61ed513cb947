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
#include "util/numbers.hpp"

namespace tessaframe::ipc::commands {
namespace {

// One window the device must open, named like the open_plugin_window payload.
nlohmann::json needs_opening_entry(const core::LayoutWindowState& window, const RecallPlan& plan) {
  return {
      {"device_locator", core::or_null(window.device_locator)},
      {"duplicate_title_group",
       plan.duplicate_keys.contains(normalize_plugin_window_title_key(window.title))},
      {"h", util::to_i32_saturating(window.height)},
      {"plugin_instance_key", core::or_null(window.plugin_instance_key)},
      {"title", window.title},
      {"title_instance_ordinal", core::or_null(window.title_instance_ordinal)},
      // Passed back as open_plugin_window's "visible": a window the layout
      // hides is opened, placed and hidden again.
      {"visible", window.visible},
      {"w", util::to_i32_saturating(window.width)},
      {"x", util::to_i32_saturating(window.x)},
      {"y", util::to_i32_saturating(window.y)},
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

  nlohmann::json needs_opening = nlohmann::json::array();
  for (const auto& window : plan.open_plan) {
    needs_opening.push_back(needs_opening_entry(window, plan));
  }
  const std::size_t total_windows = plan.restore_list.size();

  ListedWindows listing(std::move(open_windows));
  auto batch =
      co_await restore_and_manage_batch(state.ax, *state.blocking, std::move(plan.restore_list),
                                        std::move(plan.close_list), plan.open_plan,
                                        BatchOptions{.displays = state.displays.get(),
                                                     .preview = mode == RecallMode::Preview,
                                                     .listing = &listing,
                                                     .strategy = payload.strategy.value_or(
                                                         core::RecallStrategy::Written)});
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
