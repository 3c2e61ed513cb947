/*
 * Lists the active displays through Core Graphics and pairs each with its usable area from a
 * shared ScreenAreas snapshot, which another thread may fill from AppKit. ScreenAreas guards its
 * list with a mutex and get hands back a copy. to_top_left turns AppKit rectangles into the
 * top-left coordinates the display frames use, which lets display_areas match screens to displays
 * by equal frames.
 */
#include "platform/macos/native/native_displays.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/macos/native/frameworks.hpp"
#include "util/numbers.hpp"

namespace tessaframe::platform::macos::native {
namespace {

// More displays than anyone attaches; a longer list is cut, not an error.
constexpr std::uint32_t kMaxDisplays = 32;

ax::Rect to_rect(const CGRect& bounds) {
  // Display bounds are whole points; rounding only guards against a stray fraction.
  return {util::to_i32_saturating(std::round(bounds.origin.x)),
          util::to_i32_saturating(std::round(bounds.origin.y)),
          util::to_i32_saturating(std::round(bounds.size.width)),
          util::to_i32_saturating(std::round(bounds.size.height))};
}

ax::Rect whole_points(double x, double y, double width, double height) {
  return {util::to_i32_saturating(std::round(x)), util::to_i32_saturating(std::round(y)),
          util::to_i32_saturating(std::round(width)), util::to_i32_saturating(std::round(height))};
}

class NativeDisplays final : public ax::Displays {
 public:
  explicit NativeDisplays(std::shared_ptr<ScreenAreas> screens) : screens_(std::move(screens)) {}

  // Takes one snapshot of the screens, then gives each active display the usable rect of a screen
  // whose frame equals it exactly; if several match the last one wins, and with no match or no
  // ScreenAreas the whole frame is usable.
  std::vector<ax::DisplayArea> display_areas() override {
    const std::vector<ax::DisplayArea> screens =
        screens_ ? screens_->get() : std::vector<ax::DisplayArea>{};
    std::vector<ax::DisplayArea> out;
    for (const ax::Rect& frame : active_displays()) {
      ax::Rect usable = frame;
      for (const ax::DisplayArea& screen : screens) {
        if (screen.frame == frame) usable = screen.usable;
      }
      out.push_back({frame, usable});
    }
    return out;
  }

  std::vector<ax::Rect> active_displays() override {
    CGDirectDisplayID ids[kMaxDisplays] = {};
    std::uint32_t count = 0;
    if (CGGetActiveDisplayList(kMaxDisplays, ids, &count) != kCGErrorSuccess) return {};
    count = std::min(count, kMaxDisplays);
    // Main first: the rest keep the system's order.
    const CGDirectDisplayID main = CGMainDisplayID();
    // stable_partition moves the main display's id to the front without reordering the others: ids
    // 7, 3, 9 with main 3 become 3, 7, 9.
    std::stable_partition(ids, ids + count, [main](CGDirectDisplayID id) { return id == main; });
    std::vector<ax::Rect> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      // A display that went away since the list was read has empty bounds.
      const ax::Rect bounds = to_rect(CGDisplayBounds(ids[i]));
      if (bounds.width > 0 && bounds.height > 0) out.push_back(bounds);
    }
    return out;
  }

 private:
  std::shared_ptr<ScreenAreas> screens_;
};

}  // namespace

// The top edge in top-left coordinates is main_height minus the rect's top in AppKit coordinates:
// with main_height 900, a 1080-high screen at AppKit y 900 (above the main one) gets y 900 - 1980
// = -1080.
ax::DisplayArea to_top_left(const CocoaRect& frame, const CocoaRect& visible, double main_height) {
  const auto flip = [main_height](const CocoaRect& r) {
    return whole_points(r.x, main_height - (r.y + r.height), r.width, r.height);
  };
  return {flip(frame), flip(visible)};
}

void ScreenAreas::set(std::vector<ax::DisplayArea> areas) {
  const std::lock_guard lock(mu_);
  areas_ = std::move(areas);
}

std::vector<ax::DisplayArea> ScreenAreas::get() const {
  const std::lock_guard lock(mu_);
  return areas_;
}

std::shared_ptr<ax::Displays> make_native_displays(std::shared_ptr<ScreenAreas> screens) {
  return std::make_shared<NativeDisplays>(std::move(screens));
}

}  // namespace tessaframe::platform::macos::native
