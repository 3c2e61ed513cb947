// Opening one plug-in window of the music application on the device's
// request: drive the device's wrench until the window exists, tell it apart
// from same-titled windows (by ordinal, or as the one that was not there
// before), give it the requested bounds, and say what happened.
//
// Synchronous and bounded: at most 12 passes within a budget of at most 10 s,
// each wait capped at 1,200 ms and polled every 100 ms, 600 ms after a failed
// trigger; every wait goes through api.sleep_for and api.now. Run on a
// blocking worker. An application that does not answer costs one messaging
// timeout at a time (stall_guard.hpp), and one that is busy for a while is
// asked again. The wrench's press waits for its answer as long as is left of
// the budget (at least one messaging timeout): a plug-in may build its window
// inside the press.
//
// A wrench press answered kAXErrorCannotComplete is pressed, not confirmed
// (press.hpp): the loop waits for the window as after a press that took,
// never pressing again before that wait; without bounds the opening waits
// for the window up to the budget and answers "opened_no_bounds" when it
// came, "ordinal_unreachable" when it did not. Two calls must not drive wrenches at the same time: the
// caller serialises them (one press each could close what the other opened).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ax/api.hpp"
#include "platform/ax/ax_error.hpp"

namespace tessaframe::platform::ax {

inline constexpr std::uint64_t kMaxOpenBudgetMs = 10000;
inline constexpr int kMaxOpenPasses = 12;

struct OpenPluginWindowRequest {
  std::string title;  // trimmed before use
  std::optional<std::uint32_t> title_instance_ordinal;
  std::optional<std::string> plugin_instance_key;
  std::optional<std::uint32_t> wrench_position_index;
  std::optional<std::uint32_t> leaf_device_index;
  bool duplicate_title_group = false;
  bool allow_bring_to_front = false;
  std::uint64_t wait_timeout_ms = 3000;  // above 10,000 counts as 10,000
  std::optional<bool> desired_open_state;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;

  bool operator==(const OpenPluginWindowRequest&) const = default;
};

struct OpenPluginWindowResult {
  std::string reason;  // empty when the window was opened and placed as asked
  std::optional<std::string> existing_title;
  bool clicked = false;
  bool repositioned = false;

  bool operator==(const OpenPluginWindowResult&) const = default;
};

// The one click into the device chain that a process makes: whoever claims it
// first clicks, everyone after skips, even when that click failed. The process
// keeps one (beside its Accessibility entry points); tests make their own.
class DeviceChainActivation {
 public:
  // True for the first caller only.
  bool claim() { return !activated_.exchange(true); }
  bool activated() const { return activated_.load(); }

 private:
  std::atomic<bool> activated_{false};
};

// Clicks once into the device-chain area of the main window (centred, 85 %
// down), unless `once` was claimed before.
void activate_device_chain_panel(ax::Api& api, ax::Ref main_window, ax::Ref live,
                                 DeviceChainActivation& once);

// Errors: the permission message (kPermissionDenied); "live_process_not_found"
// and "live_main_window_not_found" (kNotFound); "failed to create AX
// application element for Live" and "open_plugin_window requires non-empty
// title" (kFailed). Every other outcome is a result whose reason is one of
// "", "already_open_ordinal", "opened_no_bounds", "locator_not_found",
// "opened_but_reposition_failed", "opened_after_timeout", "ordinal_unreachable",
// "invalid_instance_meta:missing_plugin_instance_key" and
// "invalid_instance_meta:missing_title_instance_ordinal key={}".
AxResult<OpenPluginWindowResult> open_plugin_window(ax::Api& api, OpenPluginWindowRequest request,
                                                    DeviceChainActivation& once);

}  // namespace tessaframe::platform::ax
