#include "platform/macos/native/native_displays.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/macos/native/frameworks.hpp"
#include "util/numbers.hpp"

namespace tessaframe::platform::macos::native {
namespace {

// More displays than anyone attaches; a longer list is cut, not an error.
constexpr std::uint32_t kMaxDisplays = 32;

ax::Rect to_rect(const CGRect& bounds) {
  // Display bounds are whole points; rounding only guards against a stray fraction.
  return {util::to_i32_saturating(std::round(bounds.origin.x)),
          util::to_i32_saturating(std::round(bounds.origin.y)),
          util::to_i32_saturating(std::round(bounds.size.width)),
          util::to_i32_saturating(std::round(bounds.size.height))};
}

class NativeDisplays final : public ax::Displays {
 public:
  std::vector<ax::Rect> active_displays() override {
    CGDirectDisplayID ids[kMaxDisplays] = {};
    std::uint32_t count = 0;
    if (CGGetActiveDisplayList(kMaxDisplays, ids, &count) != kCGErrorSuccess) return {};
    count = std::min(count, kMaxDisplays);
    // Main first: the rest keep the system's order.
    const CGDirectDisplayID main = CGMainDisplayID();
    std::stable_partition(ids, ids + count, [main](CGDirectDisplayID id) { return id == main; });
    std::vector<ax::Rect> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(to_rect(CGDisplayBounds(ids[i])));
    return out;
  }
};

}  // namespace

std::shared_ptr<ax::Displays> make_native_displays() { return std::make_shared<NativeDisplays>(); }

}  // namespace tessaframe::platform::macos::native
