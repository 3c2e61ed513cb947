// The fast recall strategy: the same closes, frame reads and placements as
// the written routine (geometry.hpp), with far fewer round trips to the
// application. Every Accessibility call waits for the application's main
// thread; the written routine finds each window afresh for every step, which
// reads every title of the application each time (calls grow with the square
// of the windows), and writes frames that are already right.
//
// What this one does instead, each phase (closes, frame reads, placements)
// on its own:
// - one listing of each application's windows, with the title, position,
//   size and minimized state of each read in one call
//   (copy_multiple_attribute_values); windows are then chosen from it by the
//   same rules as the written routine (discovery.hpp);
// - a window already within the verification tolerance of its target is
//   read, not written, and waits no settle pause;
// - the attempts of the bounds routine run for all windows at once: one
//   settle pause after the size writes of every window, one read back per
//   window, so the pauses of different windows overlap;
// - an element that goes away while the phase runs is found again in a fresh
//   listing; closes read the window list again before each further close, so
//   that a window still closing is never chosen twice.
// Outcomes match the written routine's, apart from the bounds read back and
// the timing.
//
// Synchronous; sleeps through api.sleep_for, so run it on a blocking worker.
// One stall guard per application and phase.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ax/api.hpp"
#include "platform/ax/ax_error.hpp"
#include "platform/ax/displays.hpp"

namespace tessaframe::platform::ax {

// One window of a recall: the application, the title and, for plug-in
// windows that share a title, which of them.
struct WindowKey {
  std::string app_name;
  std::string title;
  std::optional<std::uint32_t> ordinal;
};

struct WindowPlacement {
  WindowKey window;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The size was never read: the window is moved and keeps its size.
  bool position_only = false;
  bool visible = true;
};

// What became of one placement: the bounds as
// place_window_by_app_title_ordinal answers (the rectangle its verification
// read; for a position-only move, with the size the window reported), then
// the visibility.
struct PlacementResult {
  AxResult<std::optional<Rect>> bounds = std::optional<Rect>{};
  AxResult<void> visibility{};
};

class FastRecall {
 public:
  explicit FastRecall(ax::Api& system) : system_(system) {}

  // As close_live_window_by_title for each title in turn; stops after the
  // first error, which is then the last entry.
  std::vector<AxResult<bool>> close_live_windows(std::span<const std::string> titles);

  // As window_frame_by_app_title_ordinal for each window.
  std::vector<AxResult<std::optional<Rect>>> frames(std::span<const WindowKey> windows);

  // As set_window_bounds_by_app_title_ordinal (or the position-only move),
  // then set_window_visibility_by_app_title_ordinal, for each placement. Each
  // window is placed once: the caller splits a recall where one comes again.
  std::vector<PlacementResult> place(std::span<const WindowPlacement> placements);

 private:
  ax::Api& system_;
};

}  // namespace tessaframe::platform::ax
