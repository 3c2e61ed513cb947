// Opening one plug-in window of the music application on the device's
// request: drive the device's wrench until the window exists, tell it apart
// from same-titled windows, give it the requested bounds, and say what
// happened. Once a press was made the window is the one that press opened
// (the one that was not there before), never another instance's window of
// the same title; without a press it is the ordinal's window.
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
#include <utility>

#include "platform/ax/api.hpp"
#include "platform/ax/ax_error.hpp"
#include "platform/ax/displays.hpp"
#include "platform/ax/wrench_phrases.hpp"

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
  // A size never read (0 x 0, or negative) moves the window by position only; its own size is
  // then the one the off-screen rule tests against these displays (none:
  // the position is kept). Other sizes are made reachable by the caller.
  Displays* displays = nullptr;
  // false: the window found is minimized once it is placed.
  std::optional<bool> visible;

  bool operator==(const OpenPluginWindowRequest&) const = default;
};

struct OpenPluginWindowResult {
  // Written as {reason, existing_title, clicked, repositioned}; what the
  // placement saw is added by the opening.
  OpenPluginWindowResult(std::string reason_ = {},
                         std::optional<std::string> existing_title_ = std::nullopt,
                         bool clicked_ = false, bool repositioned_ = false)
      : reason(std::move(reason_)),
        existing_title(std::move(existing_title_)),
        clicked(clicked_),
        repositioned(repositioned_) {}

  std::string reason;  // empty when the window was opened and placed as asked
  std::optional<std::string> existing_title;
  bool clicked = false;
  bool repositioned = false;
  // What the placement saw, for the reply's outcome: the rectangle it last
  // read back (none when no placement was tried or nothing was readable) and,
  // for a position-only move, where the off-screen rule put the window.
  std::optional<Rect> bounds_read;
  std::optional<Placement> position_only;
  // A window was found and bounds were asked: a placement was tried.
  bool placement_tried = false;
  // Asked to hide the window: whether it was minimized (none when not asked
  // or no window was found), and the refusal's text.
  std::optional<bool> hidden;
  std::optional<std::string> hide_error;

  // The outcome proper; what was read back is reported, not compared.
  bool operator==(const OpenPluginWindowResult& other) const {
    return reason == other.reason && existing_title == other.existing_title &&
           clicked == other.clicked && repositioned == other.repositioned;
  }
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

// Where the one click into the device chain goes for a main window at `at` of
// `size`: centred, 85 % down.
ax::Point device_chain_click_point(ax::Point at, ax::Size size);

// Why that click would land elsewhere than in `main_window` (the main window
// minimized, another window over the point, a hit test on `live` that failed
// or found no element of the main window), or nothing when it lands there.
std::optional<std::string> click_point_covered(ax::Api& api, ax::Ref live, ax::Ref main_window,
                                               ax::Point click);

// Clicks once into the device-chain area of the main window (centred, 85 %
// down), unless `once` was claimed before. Only where the window system's hit
// test (on `live`) finds the main window at that point: when a floating
// plug-in window or another application's window covers it, or the main
// window is minimized, the click is skipped (and not tried again) and an
// info line says why: "[ax_activate_panel] not clicking device chain area at
// ({x}, {y}): {why}".
void activate_device_chain_panel(ax::Api& api, ax::Ref main_window, ax::Ref live,
                                 DeviceChainActivation& once);

// Errors: the permission message (kPermissionDenied); "live_process_not_found"
// and "live_main_window_not_found" (kNotFound); "failed to create AX
// application element for Live" and "open_plugin_window requires non-empty
// title" (kFailed). Every other outcome is a result whose reason is one of
// "", "already_open_ordinal", "opened_no_bounds", "locator_not_found",
// "opened_but_reposition_failed", "opened_after_timeout", "ordinal_unreachable",
// "wrench_text_unrecognized" (the main window holds check boxes and none
// names a wrench with the phrases `recognition` holds: answered in the pass
// that counted them, never pressed; log_unrecognized_wrench_texts in
// wrench.hpp), "invalid_instance_meta:missing_plugin_instance_key" and
// "invalid_instance_meta:missing_title_instance_ordinal key={}".
AxResult<OpenPluginWindowResult> open_plugin_window(ax::Api& api, OpenPluginWindowRequest request,
                                                    DeviceChainActivation& once,
                                                    WrenchRecognition& recognition);

}  // namespace tessaframe::platform::ax
