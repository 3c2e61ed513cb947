// The simulated desktop's display table: a named arrangement of displays that
// a test or a person at the terminal switches, and a second display that can
// be unplugged while the helper runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax/displays.hpp"

namespace tessaframe::platform::sim {

// Chosen at start-up from VELLORAN_SIM_DISPLAYS; "one" when unset.
inline constexpr const char* kSimDisplaysEnvVar = "VELLORAN_SIM_DISPLAYS";

// The arrangements, main display (1440 x 900 at 0,0) first:
//   "one"           the main display alone
//   "side_by_side"  a 1920 x 1080 display right of the main one
//   "stacked"       a 1440 x 900 display below the main one
//   "left_negative" a 1920 x 1080 display left of the main one, at x -1920
//   "unplugged"     "side_by_side" with its second display already gone
std::optional<std::vector<ax::Rect>> display_arrangement(std::string_view name);

// The main display's menu bar strip and Dock, in points.
inline constexpr std::int32_t kSimMenuBarHeight = 25;
inline constexpr std::int32_t kSimDockHeight = 70;

class SimDisplays final : public ax::Displays {
 public:
  explicit SimDisplays(std::vector<ax::Rect> displays = *display_arrangement("one"));

  std::vector<ax::Rect> active_displays() override;
  // The main display has a menu bar strip along its top and the Dock along
  // its bottom; the other displays are usable whole.
  std::vector<ax::DisplayArea> display_areas() override;
  void set_displays(std::vector<ax::Rect> displays);
  // Removes the last display that is not the main one; false when only the
  // main display is left.
  bool unplug();
  std::size_t reads() const;

  // One line per display: "display 0 (main): 0,0 1440x900, usable 0,25
  // 1440x805 (menu bar, Dock)".
  std::string describe() const;

 private:
  mutable std::mutex mu_;
  std::vector<ax::Rect> displays_;
  std::size_t reads_ = 0;
};

}  // namespace tessaframe::platform::sim
