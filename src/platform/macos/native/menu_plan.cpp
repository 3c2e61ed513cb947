#include "platform/macos/native/menu_plan.hpp"

namespace tessaframe::platform::macos::native {

std::vector<MenuEntry> plan_menu(const std::vector<shell::MenuItem>& items) {
  std::vector<MenuEntry> plan;
  plan.reserve(items.size());
  std::size_t next_slot = 0;
  for (const shell::MenuItem& item : items) {
    if (item.separator) {
      plan.push_back({MenuEntryKind::Separator});
    } else if (!item.action) {
      plan.push_back({MenuEntryKind::Label});
    } else if (item.key_equivalent == "q") {
      plan.push_back({MenuEntryKind::Quit});
    } else if (next_slot < kControllerActions.size()) {
      plan.push_back({MenuEntryKind::ControllerAction, next_slot++});
    } else {
      plan.push_back({MenuEntryKind::Unassigned});
    }
  }
  return plan;
}

}  // namespace tessaframe::platform::macos::native
