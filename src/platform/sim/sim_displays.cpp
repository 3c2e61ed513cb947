/*
 * Supplies the simulated display table: named arrangements map to rectangle lists with the main
 * display first, and SimDisplays holds the current list under a mutex. Usable areas are derived on
 * each read by cutting the menu bar and Dock from the first display only. Reads are counted, and
 * displays can be replaced or dropped from the end while in use.
 */
#include "platform/sim/sim_displays.hpp"

#include <algorithm>

namespace tessaframe::platform::sim {
namespace {

constexpr ax::Rect kMain{0, 0, 1440, 900};

std::vector<ax::DisplayArea> areas_of(const std::vector<ax::Rect>& frames) {
  std::vector<ax::DisplayArea> out;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ax::Rect usable = frames[i];
    if (i == 0) {
      // Only the main display loses its strips: 1440 x 900 at 0,0 becomes usable from y 25 with
      // height 900 - 25 - 70 = 805. The max keeps the height at 0 for a frame shorter than 95
      // points.
      usable.y += kSimMenuBarHeight;
      usable.height = std::max(0, usable.height - kSimMenuBarHeight - kSimDockHeight);
    }
    out.push_back({frames[i], usable});
  }
  return out;
}

}  // namespace

std::optional<std::vector<ax::Rect>> display_arrangement(std::string_view name) {
  // "unplugged" yields the same single display as "one"; any unknown name gives nullopt.
  if (name == "one" || name == "unplugged") return std::vector<ax::Rect>{kMain};
  if (name == "side_by_side") return std::vector<ax::Rect>{kMain, {1440, 0, 1920, 1080}};
  if (name == "stacked") return std::vector<ax::Rect>{kMain, {0, 900, 1440, 900}};
  if (name == "left_negative") return std::vector<ax::Rect>{kMain, {-1920, 0, 1920, 1080}};
  return std::nullopt;
}

SimDisplays::SimDisplays(std::vector<ax::Rect> displays) : displays_(std::move(displays)) {}

std::vector<ax::Rect> SimDisplays::active_displays() {
  const std::lock_guard lock(mu_);
  // Both reading methods count, describe does not.
  ++reads_;
  return displays_;
}

std::vector<ax::DisplayArea> SimDisplays::display_areas() {
  const std::lock_guard lock(mu_);
  ++reads_;
  return areas_of(displays_);
}

void SimDisplays::set_displays(std::vector<ax::Rect> displays) {
  const std::lock_guard lock(mu_);
  displays_ = std::move(displays);
}

bool SimDisplays::unplug() {
  const std::lock_guard lock(mu_);
  // With fewer than two displays nothing is removed, so the main display always stays.
  if (displays_.size() < 2) return false;
  displays_.pop_back();
  return true;
}

std::size_t SimDisplays::reads() const {
  const std::lock_guard lock(mu_);
  return reads_;
}

std::string SimDisplays::describe() const {
  const std::lock_guard lock(mu_);
  std::string out;
  const std::vector<ax::DisplayArea> areas = areas_of(displays_);
  for (std::size_t i = 0; i < areas.size(); ++i) {
    out += "display " + std::to_string(i) + (i == 0 ? " (main)" : "") + ": " +
           ax::format_rect(areas[i].frame) + ", usable " + ax::format_rect(areas[i].usable) +
           (i == 0 ? " (menu bar, Dock)" : "") + "\n";
  }
  // An empty list produces no loop lines, so this message is the whole output.
  if (displays_.empty()) out = "no display\n";
  return out;
}

}  // namespace tessaframe::platform::sim
