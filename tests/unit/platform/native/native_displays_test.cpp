#include "platform/macos/native/native_displays.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessaframe::platform::testing
