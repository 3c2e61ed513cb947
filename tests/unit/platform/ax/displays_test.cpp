#include "platform/ax/displays.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/sim_displays.hpp"

namespace tessaframe::platform::ax {
namespace {

std::vector<Rect> arrangement(const char* name) { return *sim::display_arrangement(name); }

struct Case {
  const char* what;
  const char* displays;  // a simulated arrangement
  Rect target;
  Rect applied;  // == target: kept as asked
  std::optional<std::size_t> display;
};

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Main display: 0,0 1440x900. side_by_side adds 1440,0 1920x1080; stacked adds
// 0,900 1440x900; left_negative adds -1920,0 1920x1080.
const Case kCases[] = {
    {"inside", "one", {100, 100, 640, 480}, {100, 100, 640, 480}, std::nullopt},
    {"partly out, 40x20 of the top strip shown", "one", {1400, 880, 640, 480},
     {1400, 880, 640, 480}, std::nullopt},
    {"partly out, top strip above the display", "one", {100, -470, 640, 480},
     {100, 0, 640, 480}, 0},
    {"only 39 points of the strip shown", "one", {1401, 100, 640, 480}, {800, 100, 640, 480}, 0},
    {"wholly right", "one", {3000, 100, 640, 480}, {800, 100, 640, 480}, 0},
    {"wholly left", "one", {-2000, 100, 640, 480}, {0, 100, 640, 480}, 0},
    {"wholly above", "one", {100, -2000, 640, 480}, {100, 0, 640, 480}, 0},
    {"wholly below", "one", {100, 2000, 640, 480}, {100, 420, 640, 480}, 0},
    {"bigger than every display", "side_by_side", {5000, 100, 4000, 3000}, {1440, 0, 1920, 1080},
     1},
    {"small window shown whole", "one", {10, 10, 30, 10}, {10, 10, 30, 10}, std::nullopt},
    {"on the second display", "side_by_side", {2000, 300, 640, 480}, {2000, 300, 640, 480},
     std::nullopt},
    {"across the seam, strip on both", "side_by_side", {1420, 100, 640, 480},
     {1420, 100, 640, 480}, std::nullopt},
    {"second display unplugged", "unplugged", {2000, 300, 640, 480}, {800, 300, 640, 480}, 0},
    {"below, on the stacked display", "stacked", {100, 1200, 640, 480}, {100, 1200, 640, 480},
     std::nullopt},
    {"below the stacked display", "stacked", {100, 2500, 640, 480}, {100, 1320, 640, 480}, 1},
    {"negative x, on the left display", "left_negative", {-1500, 200, 640, 480},
     {-1500, 200, 640, 480}, std::nullopt},
    {"beyond the left display", "left_negative", {-5000, 200, 640, 480}, {-1920, 200, 640, 480},
     1},
    {"left of main, no left display", "one", {-1500, 200, 640, 480}, {0, 200, 640, 480}, 0},
    // Sizes below 1 are tested as the 1-point window they are written as.
    {"0 x 0 off screen", "one", {5000, 5000, 0, 0}, {1439, 899, 1, 1}, 0},
    {"width 0 off screen", "one", {5000, 5000, 0, 300}, {1439, 600, 1, 300}, 0},
    {"height -5 on screen", "one", {100, 100, 640, -5}, {100, 100, 640, -5}, std::nullopt},
    {"saturated target does not wrap", "one", {kMax, kMin, kMax, kMax}, {0, 0, 1440, 900}, 0},
};

TEST(ReachablePlacement, ArrangementsAndRectangles) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<Rect> displays = arrangement(c.displays);
    const Placement p = reachable_placement(c.target, displays);
    EXPECT_EQ(p.applied, c.applied) << format_rect(p.applied);
    EXPECT_EQ(p.relocated, c.applied != c.target);
    EXPECT_EQ(p.display, c.applied != c.target ? c.display : std::nullopt);
    // Whatever was moved is now reachable by the same rule.
    EXPECT_FALSE(reachable_placement(p.applied, displays).relocated);
  }
}

TEST(ReachablePlacement, NoDisplayListKeepsTheTarget) {
  const Rect target{99999, 99999, 640, 480};
  EXPECT_EQ(reachable_placement(target, std::span<const Rect>{}).applied, target);
  EXPECT_EQ(place_reachable(nullptr, target, "w").applied, target);
}

// A window moved onto a display goes into its usable part (below the menu
// bar, above the Dock), where the window system lets a titled window stay;
// whether a display shows a window is still judged on its whole frame.
TEST(ReachablePlacement, RelocationTargetsTheUsablePart) {
  struct UsableCase {
    const char* what;
    std::vector<DisplayArea> displays;
    Rect target;
    Rect applied;
  };
  const auto sim_areas = [](const char* name) {
    return sim::SimDisplays(arrangement(name)).display_areas();
  };
  const Rect main{0, 0, 1440, 900};
  const Rect gone{0, 0, 0, 0};
  const UsableCase cases[] = {
      {"above the display: below the menu bar", sim_areas("one"), {100, -2000, 640, 480},
       {100, 25, 640, 480}},
      {"below the display: above the Dock", sim_areas("one"), {100, 2000, 640, 480},
       {100, 350, 640, 480}},
      {"taller than the usable part: shrunk to it", sim_areas("one"), {3000, 100, 640, 880},
       {800, 25, 640, 805}},
      {"title bar under the menu bar: shown, kept", sim_areas("one"), {100, 5, 640, 480},
       {100, 5, 640, 480}},
      {"the second display is usable whole", sim_areas("side_by_side"), {5000, -300, 640, 480},
       {2720, 0, 640, 480}},
      {"a display that vanished is left out", {{main, main}, {gone, gone}}, {5000, 100, 640, 480},
       {800, 100, 640, 480}},
      {"only vanished displays: kept", {{gone, gone}}, {5000, 100, 640, 480},
       {5000, 100, 640, 480}},
      {"an empty usable part counts as the frame", {{main, gone}}, {100, -2000, 640, 480},
       {100, 0, 640, 480}},
  };
  for (const UsableCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Placement p = reachable_placement(c.target, c.displays);
    EXPECT_EQ(p.applied, c.applied) << format_rect(p.applied);
    EXPECT_FALSE(reachable_placement(p.applied, c.displays).relocated);
  }
}

TEST(SimDisplays, UnplugKeepsTheMainDisplay) {
  sim::SimDisplays displays(arrangement("side_by_side"));
  EXPECT_TRUE(displays.unplug());
  EXPECT_EQ(displays.active_displays(), arrangement("one"));
  EXPECT_FALSE(displays.unplug());
  EXPECT_EQ(displays.describe(),
            "display 0 (main): 0,0 1440x900, usable 0,25 1440x805 (menu bar, Dock)\n");
  EXPECT_FALSE(sim::display_arrangement("three").has_value());
}

}  // namespace
}  // namespace tessaframe::platform::ax
