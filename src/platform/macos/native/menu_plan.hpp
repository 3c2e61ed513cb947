// How a menu of the StatusBar boundary maps onto AppKit. Portable and
// tested off the Mac; the AppKit code only follows the plan.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "shell/status_bar.hpp"

namespace tessaframe::platform::macos::native {

// The menu controller's actions (each takes the sender and returns nothing).
inline constexpr std::array<std::string_view, 5> kControllerActions = {
    "openSupport:", "exportDebugLogs:", "openAbout:", "openPermissionDoctor:",
    "toggleStartAtLogin:"};

enum class MenuEntryKind {
  Label,  // no action
  Separator,
  Quit,              // the shared application's terminate:
  ControllerAction,  // kControllerActions[slot] on the controller
  Unassigned,        // an action beyond the controller's: shown, never enabled
};

struct MenuEntry {
  MenuEntryKind kind = MenuEntryKind::Label;
  std::size_t slot = 0;  // ControllerAction only
  bool operator==(const MenuEntry&) const = default;
};

// One entry per item, in order. The item with the key equivalent "q" quits
// through the application itself, as every Mac menu does, so Cmd-Q works while
// the menu is open; the other items with actions take the controller's
// actions in order.
std::vector<MenuEntry> plan_menu(const std::vector<shell::MenuItem>& items);

}  // namespace tessaframe::platform::macos::native
