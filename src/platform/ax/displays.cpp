#include "platform/ax/displays.hpp"

#include <algorithm>
#include <limits>

#include "log/log.hpp"

namespace tessaframe::platform::ax {
namespace {

constexpr std::string_view kPlacementLogTarget = "platform::ax::placement";

// 64-bit edges: a saturated target (INT32_MAX wide at INT32_MAX) must not wrap.
struct Edges {
  std::int64_t left, top, right, bottom;
};

Edges edges_of(const Rect& r) {
  return {r.x, r.y, std::int64_t{r.x} + r.width, std::int64_t{r.y} + r.height};
}

bool shows_top_strip(const Rect& target, const Rect& display) {
  const Edges t = edges_of(target);
  const Edges d = edges_of(display);
  const std::int64_t strip_bottom = t.top + std::min<std::int64_t>(target.height, kReachableStripHeight);
  const std::int64_t need_w = std::min<std::int64_t>(target.width, kReachableStripWidth);
  const std::int64_t need_h = strip_bottom - t.top;
  const std::int64_t w = std::min(t.right, d.right) - std::max(t.left, d.left);
  const std::int64_t h = std::min(strip_bottom, d.bottom) - std::max(t.top, d.top);
  return w >= need_w && h >= need_h;
}

// Gap between the two rectangles along one axis; 0 when they overlap.
std::int64_t gap(std::int64_t a_lo, std::int64_t a_hi, std::int64_t b_lo, std::int64_t b_hi) {
  if (a_hi < b_lo) return b_lo - a_hi;
  if (b_hi < a_lo) return a_lo - b_hi;
  return 0;
}

// Squared distance between the rectangles, as doubles: the gaps can reach 2^32.
double distance_squared(const Rect& target, const Rect& display) {
  const Edges t = edges_of(target);
  const Edges d = edges_of(display);
  const double dx = static_cast<double>(gap(t.left, t.right, d.left, d.right));
  const double dy = static_cast<double>(gap(t.top, t.bottom, d.top, d.bottom));
  return dx * dx + dy * dy;
}

std::int32_t clamp_into(std::int32_t value, std::int32_t size, std::int32_t lo, std::int32_t extent) {
  const std::int64_t hi = std::int64_t{lo} + extent - size;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, lo, hi));
}

Placement kept(const Rect& target) {
  Placement placement;
  placement.applied = target;
  return placement;
}

bool is_empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

Rect usable_part(const DisplayArea& display) {
  return is_empty(display.usable) ? display.frame : display.usable;
}

}  // namespace

std::string format_rect(const Rect& rect) {
  return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) +
         "x" + std::to_string(rect.height);
}

std::vector<DisplayArea> Displays::display_areas() {
  std::vector<DisplayArea> out;
  for (const Rect& frame : active_displays()) out.push_back({frame, frame});
  return out;
}

Placement reachable_placement(const Rect& asked, std::span<const Rect> displays) {
  std::vector<DisplayArea> areas;
  areas.reserve(displays.size());
  for (const Rect& frame : displays) areas.push_back({frame, frame});
  return reachable_placement(asked, areas);
}

Placement reachable_placement(const Rect& asked, std::span<const DisplayArea> displays) {
  const bool any = std::any_of(displays.begin(), displays.end(),
                               [](const DisplayArea& d) { return !is_empty(d.frame); });
  if (!any) return kept(asked);
  // The window is written at least 1 x 1: that is the rectangle to test.
  const Rect target{asked.x, asked.y, std::max(asked.width, 1), std::max(asked.height, 1)};
  for (const DisplayArea& display : displays) {
    if (!is_empty(display.frame) && shows_top_strip(target, display.frame)) return kept(asked);
  }
  // Ties go to the earlier display, so to the main one first.
  std::size_t nearest = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (is_empty(displays[i].frame)) continue;
    const double d = distance_squared(target, usable_part(displays[i]));
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  const Rect display = usable_part(displays[nearest]);
  Rect applied;
  applied.width = std::min(target.width, std::max(display.width, 1));
  applied.height = std::min(target.height, std::max(display.height, 1));
  applied.x = clamp_into(target.x, applied.width, display.x, display.width);
  applied.y = clamp_into(target.y, applied.height, display.y, display.height);
  Placement placement;
  placement.applied = applied;
  placement.relocated = applied != asked;
  placement.display = nearest;
  return placement;
}

Placement place_reachable(Displays* displays, const Rect& target, std::string_view title,
                          bool foretold) {
  if (displays == nullptr) return kept(target);
  const std::vector<DisplayArea> list = displays->display_areas();
  Placement placement = reachable_placement(target, list);
  if (placement.relocated) {
    const Rect display = usable_part(list[*placement.display]);
    TF_LOG(log::Level::Info, kPlacementLogTarget,
           foretold ? "window would be moved onto a display: no display shows it"
                    : "window moved onto a display: no display showed it",
           {"title", std::string(title)}, {"asked", format_rect(target)},
           {"applied", format_rect(placement.applied)},
           {"display", std::to_string(*placement.display) + " (" + format_rect(display) + ")"});
  }
  return placement;
}

}  // namespace tessaframe::platform::ax
