#include "platform/macos/native/native_displays.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/fake_cf/fake_cg_displays.hpp"

namespace tessaframe::platform::testing {
namespace {

namespace fake_cg = tessaframe::testing::fake_cg;

TEST(NativeDisplays, ListsEveryDisplayMainFirstInGlobalCoordinates) {
  const std::vector<ax::Rect> table = {
      {0, 0, 1440, 900}, {1440, -200, 1920, 1080}, {-1920, 0, 1920, 1080}};
  fake_cg::set_displays(table);
  const auto displays = macos::native::make_native_displays();
  EXPECT_EQ(displays->active_displays(), table);
  const auto audit = fake_cg::display_audit();
  EXPECT_TRUE(audit.faults.empty()) << audit.faults.front();
  // One list, one main id, one bounds per display.
  EXPECT_EQ(audit.calls, 2u + table.size());

  fake_cg::set_displays({});
  EXPECT_TRUE(displays->active_displays().empty());
  EXPECT_TRUE(fake_cg::display_audit().faults.empty());
}

// AppKit's screens count y upward from the main display's bottom edge;
// window positions count it downward from its top edge.
TEST(NativeDisplays, VisibleFramesInWindowCoordinates) {
  using macos::native::CocoaRect;
  struct Case {
    const char* what;
    CocoaRect frame, visible;
    ax::DisplayArea expected;
  };
  const Case cases[] = {
      {"main: menu bar 25 on top, Dock 70 below", {0, 0, 1440, 900}, {0, 70, 1440, 805},
       {{0, 0, 1440, 900}, {0, 25, 1440, 805}}},
      {"main: Dock on the left", {0, 0, 1440, 900}, {64, 0, 1376, 875},
       {{0, 0, 1440, 900}, {64, 25, 1376, 875}}},
      {"above the main display", {0, 900, 1920, 1080}, {0, 900, 1920, 1080},
       {{0, -1080, 1920, 1080}, {0, -1080, 1920, 1080}}},
      {"right of it, lower", {1440, -200, 1920, 1080}, {1440, -200, 1920, 1080},
       {{1440, 20, 1920, 1080}, {1440, 20, 1920, 1080}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(macos::native::to_top_left(c.frame, c.visible, 900), c.expected);
  }
}

// Each display takes the usable part of the screen with its frame; a display
// no screen matches (read before the screens were) is usable whole, and one
// whose bounds read empty (gone since the list was read) is left out.
TEST(NativeDisplays, UsablePartsByFrameAndEmptyDisplaysLeftOut) {
  const ax::Rect main{0, 0, 1440, 900};
  const ax::Rect right{1440, 0, 1920, 1080};
  fake_cg::set_displays({main, right, {0, 0, 0, 0}});
  auto screens = std::make_shared<macos::native::ScreenAreas>();
  screens->set({{main, {0, 25, 1440, 805}}});
  const auto displays = macos::native::make_native_displays(screens);
  EXPECT_EQ(displays->display_areas(),
            (std::vector<ax::DisplayArea>{{main, {0, 25, 1440, 805}}, {right, right}}));
  EXPECT_EQ(displays->active_displays(), (std::vector<ax::Rect>{main, right}));
}

}  // namespace
}  // namespace tessaframe::platform::testing
