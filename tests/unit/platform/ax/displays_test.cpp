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

namespace tessaframe::platform::ax {
namespace {

// The arrangement with the usable parts the simulated desktop reports: the
// main display loses its menu bar (25) and Dock (70); the others are usable
// whole.
std::vector<DisplayArea> areas(const char* name) {
  sim::SimDisplays displays(*sim::display_arrangement(name));
  return displays.display_areas();
}

struct FollowCase {
  const char* what;
  const char* recorded;  // arrangement at capture; "" for a layout without one
  const char* present;
  std::vector<Rect> stored;
  std::vector<Rect> expected;
  Follow how;  // of every window of the case
  std::optional<std::size_t> display;
};

// side_by_side's second display: 1440,0 1920x1080, usable whole. The main
// display's usable part: 0,25 1440x805.
const FollowCase kFollowCases[] = {
    {"same arrangement: as stored",
     "side_by_side",
     "side_by_side",
     {{1500, 100, 400, 300}, {100, 100, 400, 300}},
     {{1500, 100, 400, 300}, {100, 100, 400, 300}},
     Follow::Kept,
     std::nullopt},
    {"the main display's windows stay when the second goes",
     "side_by_side",
     "one",
     {{100, 100, 400, 300}},
     {{100, 100, 400, 300}},
     Follow::Kept,
     std::nullopt},
    {"second display dragged to the other side: moved by its offset",
     "side_by_side",
     "left_negative",
     {{1500, 100, 400, 300}, {3000, 700, 400, 300}},
     {{-1860, 100, 400, 300}, {-360, 700, 400, 300}},
     Follow::DisplayMoved,
     1},
    // Offset 60,100 in 1920x1080, scaled into 1440x805 below the menu bar.
    {"display gone: the relative place, scaled per axis",
     "side_by_side",
     "one",
     {{1500, 100, 400, 300}},
     {{45, 99, 400, 300}},
     Follow::DisplayGone,
     0},
    {"the windows of the report keep their 600 points",
     "side_by_side",
     "unplugged",
     {{1500, 100, 520, 400}, {2100, 100, 480, 400}},
     {{45, 99, 520, 400}, {645, 99, 480, 400}},
     Follow::DisplayGone,
     0},
    {"a group too wide gives up the space between its windows first",
     "side_by_side",
     "one",
     {{1440, 0, 400, 300}, {2140, 0, 400, 300}, {2840, 0, 400, 300}},
     {{0, 25, 400, 300}, {520, 25, 400, 300}, {1040, 25, 400, 300}},
     Follow::DisplayGone,
     0},
    {"larger than the usable part: clamped to it",
     "side_by_side",
     "one",
     {{1440, 0, 1920, 1080}},
     {{0, 25, 1440, 805}},
     Follow::DisplayGone,
     0},
    {"a size never read stays as stored",
     "side_by_side",
     "one",
     {{1500, 100, 0, 0}},
     {{45, 99, 0, 0}},
     Follow::DisplayGone,
     0},
    // stacked's second display is the main display's size.
    {"gone onto a display of its size",
     "stacked",
     "one",
     {{100, 1000, 400, 300}},
     {{100, 114, 400, 300}},
     Follow::DisplayGone,
     0},
    {"a window no recorded display held is left to the off-screen rule",
     "side_by_side",
     "one",
     {{9000, 9000, 400, 300}},
     {{9000, 9000, 400, 300}},
     Follow::Kept,
     std::nullopt},
    {"no arrangement: the windows off every display move as one",
     "",
     "one",
     {{1500, 100, 400, 300}, {2100, 150, 400, 300}},
     {{440, 100, 400, 300}, {1040, 150, 400, 300}},
     Follow::OffScreenGroup,
     0},
    {"no arrangement, a group too large: its top-left corner goes in",
     "",
     "one",
     {{1500, 100, 400, 300}, {3000, 1000, 400, 300}},
     {{0, 25, 400, 300}, {1500, 925, 400, 300}},
     Follow::OffScreenGroup,
     0},
    {"no arrangement: shown windows stay",
     "",
     "side_by_side",
     {{1500, 100, 400, 300}},
     {{1500, 100, 400, 300}},
     Follow::Kept,
     std::nullopt},
};

TEST(FollowDisplays, WindowsFollowTheirDisplay) {
  for (const FollowCase& c : kFollowCases) {
    SCOPED_TRACE(c.what);
    const std::vector<DisplayArea> recorded =
        *c.recorded == '\0' ? std::vector<DisplayArea>{} : areas(c.recorded);
    const std::vector<Followed> got = follow_displays(recorded, areas(c.present), c.stored);
    ASSERT_EQ(got.size(), c.stored.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].rect, c.expected[i]) << format_rect(got[i].rect);
      EXPECT_EQ(got[i].how, c.how) << follow_name(got[i].how);
      EXPECT_EQ(got[i].display, c.display);
    }
  }
}

TEST(FollowDisplays, UnreadableDisplaysKeepEveryWindow) {
  const std::vector<Rect> stored = {{1500, 100, 400, 300}};
  for (const auto& present :
       {std::vector<DisplayArea>{}, std::vector<DisplayArea>{{{0, 0, 0, 0}, {}}}}) {
    const auto got = follow_displays(areas("side_by_side"), present, stored);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rect, stored[0]);
    EXPECT_EQ(got[0].how, Follow::Kept);
  }
}

}  // namespace
}  // namespace tessaframe::platform::ax

namespace tessaframe::platform::ax {
namespace {

// N windows of 440 x 320 captured on a display, in a grid 470 x 340 apart;
// beyond one grid's worth they cascade 30 points down and right, so larger
// layouts overlap at home too.
std::vector<Rect> captured_on(const Rect& display, int count) {
  const int columns = std::max(1, (display.width - 490) / 470 + 1);
  const int rows = std::max(1, (display.height - 370) / 340 + 1);
  std::vector<Rect> out;
  for (int i = 0; i < count; ++i) {
    const int layer = i / (columns * rows);
    out.push_back({display.x + 20 + (i % columns) * 470 + layer * 30,
                   display.y + 20 + ((i / columns) % rows) * 340 + layer * 30, 440, 320});
  }
  return out;
}

std::int64_t overlap_area(const std::vector<Rect>& windows) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    for (std::size_t j = i + 1; j < windows.size(); ++j) {
      const Rect& a = windows[i];
      const Rect& b = windows[j];
      const std::int64_t w =
          std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) -
          std::max(a.x, b.x);
      const std::int64_t h =
          std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) -
          std::max(a.y, b.y);
      if (w > 0 && h > 0) total += w * h;
    }
  }
  return total;
}

// A layout of windows captured on the second display of one arrangement,
// recalled on another: the area by which the windows overlap each other
// after the off-screen rule alone (before the arrangement was recorded) and
// after they follow their display. Where the target is at least as large as
// home, they overlap exactly as at home; elsewhere never more than before.
TEST(FollowDisplays, RescuedWindowsOverlapNoMoreThanTheOffScreenRuleLeftThem) {
  struct Row {
    const char* name;
    const char* captured;
    const char* present;
    bool recorded;    // the layout carries its arrangement
    bool as_at_home;  // the target display is at least as large as home
  };
  const Row rows[] = {
      {"one (no arrangement recorded)", "side_by_side", "one", false, false},
      {"side_by_side", "side_by_side", "side_by_side", true, true},
      {"stacked", "stacked", "one", true, false},
      {"left_negative", "left_negative", "one", true, false},
      {"unplugged", "side_by_side", "unplugged", true, false},
      {"moved", "side_by_side", "left_negative", true, true},
  };
  for (const Row& row : rows) {
    const std::vector<DisplayArea> at_capture = areas(row.captured);
    const std::vector<DisplayArea> present = areas(row.present);
    const std::vector<DisplayArea> recorded =
        row.recorded ? at_capture : std::vector<DisplayArea>{};
    for (int count = 2; count <= 20; ++count) {
      SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(count) + " windows");
      const std::vector<Rect> stored = captured_on(at_capture[1].frame, count);
      std::vector<Rect> before;
      std::vector<Rect> after;
      const std::vector<Followed> followed = follow_displays(recorded, present, stored);
      for (std::size_t i = 0; i < stored.size(); ++i) {
        before.push_back(reachable_placement(stored[i], present).applied);
        after.push_back(reachable_placement(followed[i].rect, present).applied);
        const bool reachable = std::any_of(
            present.begin(), present.end(),
            [&](const DisplayArea& d) { return shows_top_strip(after.back(), d.frame); });
        EXPECT_TRUE(reachable) << format_rect(after.back());
      }
      const std::int64_t home = overlap_area(stored);
      EXPECT_LE(overlap_area(after), overlap_area(before));
      if (row.as_at_home) {
        EXPECT_EQ(overlap_area(after), home);
      }
    }
  }
}

}  // namespace
}  // namespace tessaframe::platform::ax
