// Planning a recall: which layout windows are restored, which open plug-in
// windows are closed, and which layout windows the device must open. Pure and
// thread-safe; carrying the plan out is batch_restore's job.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/models.hpp"

namespace tessaframe::ipc::commands {

struct RecallPlan {
  // The layout's windows that belong to the music application, in layout order,
  // with their stored ordinals.
  std::vector<core::LayoutWindowState> restore_list;
  // Titles of open windows to close, ascending by bytes. A title may appear
  // more than once when several open windows carry it.
  std::vector<std::string> close_list;
  // Windows the device must open, in plan order. Members of a duplicate group
  // carry their renumbered ordinal (0, 1, 2, ... in instance-key order).
  std::vector<core::LayoutWindowState> open_plan;
  // Title keys that more than one plug-in window of the layout shares.
  std::unordered_set<std::string> duplicate_keys;
};

// Plans the recall of `layout` against the windows open now, in the order the
// controller listed them (empty when the listing failed: nothing is then
// closed and every plug-in window is to be opened).
//
// Error: the details of a layout whose plug-in windows lack the metadata a
// recall needs, one "#{index} title='{title}': {message}" per failing window
// (index counted among plug-in windows), joined with " | ".
std::expected<RecallPlan, std::string> plan_recall(const core::LayoutSnapshot& layout,
                                                   std::span<const core::WindowInfo> open_windows);

}  // namespace tessaframe::ipc::commands
