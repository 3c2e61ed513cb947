/*
 * Serves a table of display rectangles to native code through the three Core Graphics display
 * entry points, all behind one mutex. set_displays replaces the table and zeroes the call count
 * and faults. Each entry point bumps the count and records a fault for a null count or an id
 * outside the table. display_audit copies both out. An id is its table index plus one, so 0 never
 * names a display.
 */
#include "support/fake_cf/fake_cg_displays.hpp"

#include <mutex>

#include "platform/macos/native/frameworks.hpp"

namespace tessaframe::testing::fake_cg {
namespace {

std::mutex mu;
std::vector<platform::ax::Rect> table;
std::size_t calls = 0;
std::vector<std::string> faults;

// Id of table entry i: 0 is no display, so ids start at 1.
CGDirectDisplayID id_of(std::size_t index) { return static_cast<CGDirectDisplayID>(index + 1); }

}  // namespace

// Clearing here makes each audit cover only the calls made since this table was set.
void set_displays(std::vector<platform::ax::Rect> displays) {
  const std::lock_guard lock(mu);
  table = std::move(displays);
  calls = 0;
  faults.clear();
}

DisplayAudit display_audit() {
  const std::lock_guard lock(mu);
  return {calls, faults};
}

}  // namespace tessaframe::testing::fake_cg

namespace fake_cg = tessaframe::testing::fake_cg;

extern "C" {

CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays,
                               uint32_t* displayCount) {
  const std::lock_guard lock(fake_cg::mu);
  ++fake_cg::calls;
  if (displayCount == nullptr) {
    fake_cg::faults.emplace_back("CGGetActiveDisplayList: null count");
    return 1001;  // an illegal-argument error
  }
  const std::size_t n = fake_cg::table.size();
  // A null list asks only for the count, so the full table size comes back whatever maxDisplays
  // is.
  if (activeDisplays == nullptr) {
    *displayCount = static_cast<uint32_t>(n);
    return kCGErrorSuccess;
  }
  // Secondary displays first, the main one last.
  uint32_t written = 0;
  // Starting at 1 and taking i % n writes index 0, the main display, last: with three entries the
  // ids are 2, 3, 1. maxDisplays caps the writes, so with room for two only 2 and 3 are written.
  // With an empty table the loop never runs, so i % n never divides by zero.
  for (std::size_t i = 1; i <= n && written < maxDisplays; ++i) {
    activeDisplays[written++] = fake_cg::id_of(i % n);
  }
  *displayCount = written;
  return kCGErrorSuccess;
}

CGRect CGDisplayBounds(CGDirectDisplayID display) {
  const std::lock_guard lock(fake_cg::mu);
  ++fake_cg::calls;
  // Valid ids run from 1 to the table size; anything else is recorded and answered with an empty
  // rectangle.
  if (display == 0 || display > fake_cg::table.size()) {
    fake_cg::faults.emplace_back("CGDisplayBounds: unknown display " + std::to_string(display));
    return CGRect{{0, 0}, {0, 0}};
  }
  const auto& r = fake_cg::table[display - 1];
  return CGRect{{static_cast<CGFloat>(r.x), static_cast<CGFloat>(r.y)},
                {static_cast<CGFloat>(r.width), static_cast<CGFloat>(r.height)}};
}

CGDirectDisplayID CGMainDisplayID(void) {
  const std::lock_guard lock(fake_cg::mu);
  ++fake_cg::calls;
  // The main display is entry 0, id 1. An empty table answers 0, meaning no display, and records
  // no fault.
  return fake_cg::table.empty() ? 0 : fake_cg::id_of(0);
}

}  // extern "C"
