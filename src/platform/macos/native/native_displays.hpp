// The display list over Core Graphics display services, with the usable part
// of each display as AppKit reports it (NSScreen's visible frame).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ax/displays.hpp"

namespace tessaframe::platform::macos::native {

// A rectangle in AppKit's screen coordinates: origin at the bottom-left of
// the main display, y growing upward.
struct CocoaRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A screen's frame and visible frame in the global top-left coordinates of
// window positions. `main_height` is the height of the main display (the
// one with the menu bar), whose top edge is y 0 in both systems.
ax::DisplayArea to_top_left(const CocoaRect& frame, const CocoaRect& visible, double main_height);

// The screens' frames and visible frames as last read on the main thread
// (AppKit's screen list belongs to it); read from any thread.
class ScreenAreas {
 public:
  void set(std::vector<ax::DisplayArea> areas);
  std::vector<ax::DisplayArea> get() const;

 private:
  mutable std::mutex mu_;
  std::vector<ax::DisplayArea> areas_;
};

// `screens` may be null: every display is then usable whole. A display whose
// bounds read empty is left out; a display no screen matches (by frame) is
// usable whole.
std::shared_ptr<ax::Displays> make_native_displays(std::shared_ptr<ScreenAreas> screens = nullptr);

// Reads the screens into `areas` now and again whenever the screen
// parameters change (a display added, removed or rearranged, the Dock moved
// or resized). Call on the main thread; macOS only.
void watch_screen_areas(const std::shared_ptr<ScreenAreas>& areas);

}  // namespace tessaframe::platform::macos::native
