// A test-only stand-in for the Core Graphics display entry points that the
// native display list calls: it serves a table of display rectangles, hands
// out the main display's id last (the caller must put it first itself), and
// counts every call and records a fault for each argument the real framework
// would not take (a null count, an id it never handed out).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ax/displays.hpp"

namespace tessaframe::testing::fake_cg {

// The first rectangle is the main display. Clears calls and faults.
void set_displays(std::vector<platform::ax::Rect> displays);

struct DisplayAudit {
  std::size_t calls = 0;
  std::vector<std::string> faults;
};
DisplayAudit display_audit();

}  // namespace tessaframe::testing::fake_cg
