// Carrying out a recall plan: close windows by title, then show or hide and
// place every layout window the device is not going to reopen, then record
// the windows left for the device to open.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/blocking_pool.hpp"
#include "core/commands.hpp"
#include "core/models.hpp"
#include "ipc/commands/recall/listed_windows.hpp"
#include "platform/ax/displays.hpp"
#include "platform/ax/operations.hpp"

namespace tessaframe::ipc::commands {

struct BatchRestoreResult {
  // One JSON object per window that was not closed, not restored or is left
  // to the device ("action" close, restore or open), in the order they arose.
  std::vector<nlohmann::json> failed_windows;
  std::uint64_t applied_windows = 0;  // visibility and bounds both applied
  std::uint64_t closed_windows = 0;
  std::uint64_t opened_windows = 0;  // always 0: a recall opens nothing itself
  // One entry per window closed, placed or handed on, in the order the batch
  // did so (see outcome below).
  std::vector<nlohmann::json> outcomes;
};

struct BatchOptions {
  // The displays every placement is checked against; null keeps every target.
  // Not owned (the caller's state keeps them): the options stay trivially
  // destructible, as GCC 12 may destroy a co_await argument twice.
  platform::ax::Displays* displays = nullptr;
  // Plans every step without one window operation: only the displays are
  // read, and `listing` (when given) stands in for the windows. A step
  // foretells the failure the listing shows it would meet (a window it
  // lacks); every other step counts as succeeded.
  bool preview = false;
  ListedWindows* listing = nullptr;
  // How the windows are driven (a preview touches none, so it plans alike
  // either way).
  core::RecallStrategy strategy = core::RecallStrategy::Written;
  // Where each restore-list window goes before the off-screen rule, one per
  // window in list order (platform::ax::follow_displays); null, or a list of
  // another length: the stored bounds. Not owned, like `displays`.
  const std::vector<platform::ax::Rect>* targets = nullptr;
};

// The stored bounds as a rectangle in whole points: truncated toward zero,
// saturated, NaN as 0.
platform::ax::Rect stored_rect(const core::LayoutWindowState& window);

// An outcome entry, as recall and open_plugin_window write them: "action" one
// of "placed", "relocated", "shown", "hidden", "closed", "needs_opening",
// "failed"; "title"; "title_instance_ordinal" or null; "bounds_asked",
// "bounds_applied" and "bounds_read" as {"x","y","w","h"} or null; "error"
// text or null.
nlohmann::json outcome(std::string_view action, const std::string& title,
                       const std::optional<std::uint32_t>& ordinal,
                       const std::optional<platform::ax::Rect>& asked = std::nullopt,
                       const std::optional<platform::ax::Rect>& applied = std::nullopt,
                       const std::optional<platform::ax::Rect>& read = std::nullopt,
                       const std::optional<std::string>& error = std::nullopt);

// Runs every window operation on `pool`, one at a time, each awaited before
// the next starts; no lock is held while waiting. The batch owns its inputs
// and keeps `ax` alive; `pool` must outlive the returned awaitable.
//
// Errors (the batch stops; what it changed before stays changed):
//   "failed to close window '{title}': {error}"  a close reported an error
//   "failed to join AX close task: {e}", "failed to join AX visibility task: {e}",
//   "failed to join AX bounds task: {e}"          a pool task ended abnormally
// Failed visibility or bounds writes and windows not closed only add entries.
//
// A restore-list window whose stored size is 0 x 0 (its size could not be
// read when it was captured) is moved but not resized, and its current size
// is what the off-screen rule tests. A window goes to its target in
// `options.targets` (its stored bounds otherwise); a target that differs from
// the stored bounds is "relocated". Every target a display does not show is
// moved onto the nearest display first (platform::ax::reachable_placement);
// the layout itself is not changed.
boost::asio::awaitable<std::expected<BatchRestoreResult, std::string>> restore_and_manage_batch(
    std::shared_ptr<platform::ax::AxOperations> ax, core::BlockingPool& pool,
    std::vector<core::LayoutWindowState> restore_list, std::vector<std::string> close_list,
    std::vector<core::LayoutWindowState> open_plan, BatchOptions options = {});

}  // namespace tessaframe::ipc::commands
