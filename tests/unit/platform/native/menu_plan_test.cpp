/*
 * Checks how plan_menu turns a list of shell menu items into MenuEntry slots, one entry per item
 * and in the same order. The helpers below build the three item shapes: an action item with a
 * callable and an optional key equivalent, a disabled label with no action, and a separator.
 * Disabled items plan as Label and separators as Separator. The Quit item plans as Quit wherever
 * it sits and does not use up a controller index. Other actions take ControllerAction indices
 * counting from 0, and the tests show five such slots (0 to 4).
 */
#include "platform/macos/native/menu_plan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessaframe::platform::macos::native {
namespace {

using Kind = MenuEntryKind;
using ::testing::ElementsAre;

// The no-op callable gives the item an action, so the plan treats it as runnable; an empty key
// means no key equivalent.
shell::MenuItem action(std::string title, std::string key = "") {
  shell::MenuItem item;
  item.title = std::move(title);
  item.action = [] {};
  item.key_equivalent = std::move(key);
  return item;
}

// No action and enabled set to false, which the plan reports as Label.
shell::MenuItem label(std::string title) {
  shell::MenuItem item;
  item.title = std::move(title);
  item.enabled = false;
  return item;
}

shell::MenuItem separator() {
  shell::MenuItem item;
  item.separator = true;
  return item;
}

TEST(MenuPlanTest, TheHelpersMenuTakesTheControllersActionsInOrder) {
  const std::vector<shell::MenuItem> items = {
      label("Version: 1.2.3"), action("Support"), action("Export Debug Logs..."),
      action("About"),         separator(),       action("Quit", "q"),
  };
  EXPECT_THAT(
      plan_menu(items),
      ElementsAre(MenuEntry{Kind::Label}, MenuEntry{Kind::ControllerAction, 0},
                  MenuEntry{Kind::ControllerAction, 1}, MenuEntry{Kind::ControllerAction, 2},
                  MenuEntry{Kind::Separator}, MenuEntry{Kind::Quit}));
}

// With Quit first, "a" still gets index 0; "a" to "e" fill indices 0 to 4, "f" becomes Unassigned
// because no slot is left, and the trailing label stays Label.
TEST(MenuPlanTest, QuitAnywhereAndActionsBeyondTheControllersAreNotRun) {
  const std::vector<shell::MenuItem> items = {
      action("Quit", "q"), action("a"), action("b"), action("c"),
      action("d"),         action("e"), action("f"), label("label"),
  };
  EXPECT_THAT(
      plan_menu(items),
      ElementsAre(MenuEntry{Kind::Quit}, MenuEntry{Kind::ControllerAction, 0},
                  MenuEntry{Kind::ControllerAction, 1}, MenuEntry{Kind::ControllerAction, 2},
                  MenuEntry{Kind::ControllerAction, 3}, MenuEntry{Kind::ControllerAction, 4},
                  MenuEntry{Kind::Unassigned}, MenuEntry{Kind::Label}));
}

}  // namespace
}  // namespace tessaframe::platform::macos::native
