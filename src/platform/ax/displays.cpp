/*
 * Keeps windows reachable on the current displays and carries a saved layout over to a changed set
 * of displays. reachable_placement tests whether some display frame shows a window's top strip
 * and, when none does, shrinks and clamps the window into the nearest display's usable part;
 * place_reachable wraps it with a Displays source and a log line. follow_displays first pairs each
 * recorded display with a present one (same frame, then same size, else gone). It then shifts
 * windows of a moved display, places windows of a gone display as a group axis by axis, and with
 * no recorded arrangement moves the off-screen windows together. Edges are computed in 64 bits and
 * written back saturated to 32 bits, so extreme rectangles never wrap.
 */
#include "platform/ax/displays.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "log/log.hpp"

namespace tessaframe::platform::ax {
namespace {

// Target of the log lines written by place_reachable and log_followed.
constexpr std::string_view kPlacementLogTarget = "platform::ax::placement";

// 64-bit edges: a saturated target (INT32_MAX wide at INT32_MAX) must not wrap.
struct Edges {
  std::int64_t left, top, right, bottom;
};

// Right and bottom are exclusive: x 100 with width 50 gives right 150.
Edges edges_of(const Rect& r) {
  return {r.x, r.y, std::int64_t{r.x} + r.width, std::int64_t{r.y} + r.height};
}

// True when the display frame overlaps the target horizontally by at least min(width,
// kReachableStripWidth) and covers the full height of the top strip, which is min(height,
// kReachableStripHeight) below the top. The horizontal overlap may fall anywhere across the
// window's width. Callers pass a target of at least 1 x 1.
bool strip_shown(const Rect& target, const Rect& display) {
  const Edges t = edges_of(target);
  const Edges d = edges_of(display);
  const std::int64_t strip_bottom = t.top + std::min<std::int64_t>(target.height, kReachableStripHeight);
  const std::int64_t need_w = std::min<std::int64_t>(target.width, kReachableStripWidth);
  const std::int64_t need_h = strip_bottom - t.top;
  // Negative when the spans are disjoint, so the test then fails.
  const std::int64_t w = std::min(t.right, d.right) - std::max(t.left, d.left);
  const std::int64_t h = std::min(strip_bottom, d.bottom) - std::max(t.top, d.top);
  return w >= need_w && h >= need_h;
}

// Gap between the two rectangles along one axis; 0 when they overlap.
std::int64_t gap(std::int64_t a_lo, std::int64_t a_hi, std::int64_t b_lo, std::int64_t b_hi) {
  // Half-open spans: [0,10) and [15,20) give 5, and touching spans give 0.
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
  // 0 when the rectangles overlap or touch.
  return dx * dx + dy * dy;
}

// Keeps [value, value + size) inside [lo, lo + extent). For example, value 1900, size 800, lo 0
// and extent 1920 give hi 1120, so the result is 1120. Callers keep size at most extent, so hi is
// never below lo.
std::int32_t clamp_into(std::int32_t value, std::int32_t size, std::int32_t lo, std::int32_t extent) {
  const std::int64_t hi = std::int64_t{lo} + extent - size;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, lo, hi));
}

// The target unchanged, with the other Placement fields left at their defaults.
Placement kept(const Rect& target) {
  Placement placement;
  placement.applied = target;
  return placement;
}

bool is_empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

}  // namespace

// Falls back to the full frame when the usable part reads empty.
Rect usable_part(const DisplayArea& display) {
  return is_empty(display.usable) ? display.frame : display.usable;
}

// The same strip test reachable_placement uses, with the window raised to at least 1 x 1.
bool shows_top_strip(const Rect& window, const Rect& frame) {
  return strip_shown({window.x, window.y, std::max(window.width, 1), std::max(window.height, 1)},
                     frame);
}

// Distance is measured to each usable part, and displays with an empty frame are skipped. Because
// the comparison is strict, ties go to the lower index, and a window overlapping several displays
// gets the first one. Absent when every frame is empty.
std::optional<std::size_t> nearest_display(const Rect& rect,
                                           std::span<const DisplayArea> displays) {
  std::optional<std::size_t> nearest;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (is_empty(displays[i].frame)) continue;
    const double d = distance_squared(rect, usable_part(displays[i]));
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

// Written as "x,y wxh", for example "0,25 1440x875".
std::string format_rect(const Rect& rect) {
  return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) +
         "x" + std::to_string(rect.height);
}

std::vector<DisplayArea> Displays::display_areas() {
  std::vector<DisplayArea> out;
  // Each active display's frame serves as both its frame and its usable part.
  for (const Rect& frame : active_displays()) out.push_back({frame, frame});
  return out;
}

// For plain frames: each display's usable part is its whole frame.
Placement reachable_placement(const Rect& asked, std::span<const Rect> displays) {
  std::vector<DisplayArea> areas;
  areas.reserve(displays.size());
  for (const Rect& frame : displays) areas.push_back({frame, frame});
  return reachable_placement(asked, areas);
}

// For example, asked 3000,100 800x600 with one display at frame 0,0 1920x1080 and usable part 0,25
// 1920x1055. The strip lies off the display, so the window keeps 800x600, x is clamped to 1120 and
// y stays 100 (range 25..480). The result is relocated on display 0.
Placement reachable_placement(const Rect& asked, std::span<const DisplayArea> displays) {
  const bool any = std::any_of(displays.begin(), displays.end(),
                               [](const DisplayArea& d) { return !is_empty(d.frame); });
  // With no usable display, nothing is changed, not even a size below 1.
  if (!any) return kept(asked);
  // The window is written at least 1 x 1: that is the rectangle to test.
  const Rect target{asked.x, asked.y, std::max(asked.width, 1), std::max(asked.height, 1)};
  for (const DisplayArea& display : displays) {
    // Tested against the whole frame, not the usable part.
    if (!is_empty(display.frame) && strip_shown(target, display.frame)) return kept(asked);
  }
  // Some frame is not empty (checked above), so there is a nearest display.
  const std::size_t nearest = *nearest_display(target, displays);
  const Rect display = usable_part(displays[nearest]);
  Rect applied;
  applied.width = std::min(target.width, std::max(display.width, 1));
  applied.height = std::min(target.height, std::max(display.height, 1));
  applied.x = clamp_into(target.x, applied.width, display.x, display.width);
  applied.y = clamp_into(target.y, applied.height, display.y, display.height);
  Placement placement;
  placement.applied = applied;
  // Compared with `asked`, not `target`: an asked width or height below 1 always counts as
  // relocated here.
  placement.relocated = applied != asked;
  placement.display = nearest;
  return placement;
}

// With no Displays, the target is kept. A line is logged only on relocation, and `foretold`
// selects the wording for a predicted move over a done one.
Placement place_reachable(Displays* displays, const Rect& target, std::string_view title,
                          bool foretold) {
  if (displays == nullptr) return kept(target);
  const std::vector<DisplayArea> list = displays->display_areas();
  Placement placement = reachable_placement(target, list);
  if (placement.relocated) {
    // Safe to index: relocated is only set on the path that also sets display.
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

// --- a layout follows its displays ---

namespace {

// Clamps a 64-bit coordinate into the int32 range.
std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The rectangle the window is written at: at least 1 x 1.
Rect tested(const Rect& r) { return {r.x, r.y, std::max(r.width, 1), std::max(r.height, 1)}; }

// Length of the overlap of two half-open spans, and 0 when they are disjoint.
std::int64_t overlap_1d(std::int64_t a_lo, std::int64_t a_len, std::int64_t b_lo,
                        std::int64_t b_len) {
  return std::max<std::int64_t>(0, std::min(a_lo + a_len, b_lo + b_len) - std::max(a_lo, b_lo));
}

// The recorded display whose frame holds most of the window's top strip.
std::optional<std::size_t> home_of(const Rect& window, std::span<const DisplayArea> recorded) {
  // Overlap is measured over the window's width and only the top strip's height. Since best starts
  // at 0 and the test is strict, a window whose strip touches no recorded frame has no home, and
  // ties go to the first display.
  const Rect w = tested(window);
  const std::int64_t strip_h = std::min(w.height, kReachableStripHeight);
  std::optional<std::size_t> home;
  std::int64_t best = 0;
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    const Rect& f = recorded[i].frame;
    if (is_empty(f)) continue;
    const std::int64_t area =
        overlap_1d(w.x, w.width, f.x, f.width) * overlap_1d(w.y, strip_h, f.y, f.height);
    if (area > best) {
      best = area;
      home = i;
    }
  }
  return home;
}

// What became of one recorded display.
struct DisplayFate {
  Follow how = Follow::Kept;
  // The present display that takes over this recorded one; absent only when every present frame is
  // empty.
  std::optional<std::size_t> present;
};

// Three passes: an identical frame keeps a recorded display; an untaken present display of the
// same size makes it DisplayMoved; otherwise it is DisplayGone. Each present display is claimed at
// most once in the first two passes. For example, with recorded A 0,0 and B 1920,0, both
// 1920x1080, and present 0,0 and -1920,0 of that size, A is kept and B moves by -3840.
std::vector<DisplayFate> match_displays(std::span<const DisplayArea> recorded,
                                        std::span<const DisplayArea> present) {
  std::vector<DisplayFate> fates(recorded.size());
  std::vector<bool> taken(present.size(), false);
  std::vector<bool> matched(recorded.size(), false);
  for (std::size_t r = 0; r < recorded.size(); ++r) {
    for (std::size_t p = 0; p < present.size(); ++p) {
      if (!taken[p] && !is_empty(present[p].frame) && present[p].frame == recorded[r].frame) {
        taken[p] = matched[r] = true;
        fates[r] = {Follow::Kept, p};
        break;
      }
    }
  }
  const auto same_size = [](const Rect& a, const Rect& b) {
    return a.width == b.width && a.height == b.height;
  };
  for (std::size_t r = 0; r < recorded.size(); ++r) {
    if (matched[r]) continue;
    for (std::size_t p = 0; p < present.size(); ++p) {
      if (!taken[p] && !is_empty(present[p].frame) &&
          same_size(present[p].frame, recorded[r].frame)) {
        taken[p] = matched[r] = true;
        fates[r] = {Follow::DisplayMoved, p};
        break;
      }
    }
  }
  for (std::size_t r = 0; r < recorded.size(); ++r) {
    if (matched[r]) continue;
    std::optional<std::size_t> target;
    // A gone display prefers a same-size present display even if already taken.
    for (std::size_t p = 0; p < present.size() && !target; ++p) {
      if (!is_empty(present[p].frame) && same_size(present[p].frame, recorded[r].frame)) target = p;
    }
    // The main display, or the first one left when it reads empty.
    for (std::size_t p = 0; p < present.size() && !target; ++p) {
      if (!is_empty(present[p].frame)) target = p;
    }
    fates[r] = {Follow::DisplayGone, target};
  }
  return fates;
}

// One axis of a group of windows moved from a gone display's usable part
// [s_lo, s_lo + s_len) into a present one's [t_lo, t_lo + t_len). `sizes` are
// at least 1 and at most t_len. Answers the new starts.
std::vector<std::int64_t> place_axis(const std::vector<std::int64_t>& starts,
                                     const std::vector<std::int64_t>& sizes, std::int64_t s_lo,
                                     std::int64_t s_len, std::int64_t t_lo, std::int64_t t_len) {
  // The group's extent runs from the lowest start to the highest end.
  std::int64_t lo = std::numeric_limits<std::int64_t>::max();
  std::int64_t hi = std::numeric_limits<std::int64_t>::min();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    lo = std::min(lo, starts[i]);
    hi = std::max(hi, starts[i] + sizes[i]);
  }
  const std::int64_t extent = hi - lo;
  std::vector<std::int64_t> out(starts.size());
  if (extent <= t_len) {
    // Room for the group as it was: the same distances, at the group's
    // relative place in the usable part.
    std::int64_t anchor = t_lo;
    // A source of no length anchors the group at the target's start.
    if (s_len > 0) {
      // Anchor at the same relative place: a source 0..1000 with the group at 500, and a target of
      // length 800, gives an anchor of 400.
      anchor += static_cast<std::int64_t>(
          std::floor(static_cast<double>(lo - s_lo) * static_cast<double>(t_len) /
                     static_cast<double>(s_len)));
    }
    // Then clamped so the whole group fits inside the target.
    anchor = std::clamp(anchor, t_lo, t_lo + t_len - extent);
    for (std::size_t i = 0; i < starts.size(); ++i) out[i] = anchor + (starts[i] - lo);
    return out;
  }
  // Too wide: squeeze the empty space between the windows first, and only
  // when that is not enough the spans they cover. A monotone map of the
  // starts keeps the windows' order; with the covered spans intact, windows
  // apart along this axis stay apart.
  struct Covered {
    std::int64_t lo, hi;
  };
  // Windows sorted by start; spans that overlap or touch merge into one covered span.
  std::vector<std::size_t> order(starts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return starts[a] < starts[b]; });
  std::vector<Covered> covered;
  for (const std::size_t i : order) {
    if (!covered.empty() && starts[i] <= covered.back().hi) {
      covered.back().hi = std::max(covered.back().hi, starts[i] + sizes[i]);
    } else {
      covered.push_back({starts[i], starts[i] + sizes[i]});
    }
  }
  std::int64_t covered_total = 0;
  for (const Covered& c : covered) covered_total += c.hi - c.lo;
  // gaps is the empty space between covered spans and excess is how much must go.
  const std::int64_t gaps = extent - covered_total;
  const std::int64_t excess = extent - t_len;
  // For example, windows at 0 and 700, each 300 wide, in a target 800 long: extent 1000, gaps 400,
  // excess 200. That gives a gap factor of 0.5 and a cover factor of 1, so the starts become 0 and
  // 500. When excess reaches gaps, the gaps vanish and the covered spans scale by t_len /
  // covered_total.
  const double gap_factor =
      excess < gaps ? static_cast<double>(gaps - excess) / static_cast<double>(gaps) : 0.0;
  const double cover_factor =
      excess <= gaps ? 1.0 : static_cast<double>(t_len) / static_cast<double>(covered_total);
  std::vector<double> mapped_lo(covered.size());
  double at = static_cast<double>(t_lo);
  for (std::size_t m = 0; m < covered.size(); ++m) {
    if (m > 0) at += static_cast<double>(covered[m].lo - covered[m - 1].hi) * gap_factor;
    mapped_lo[m] = at;
    at += static_cast<double>(covered[m].hi - covered[m].lo) * cover_factor;
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t m = 0;
    while (m + 1 < covered.size() && covered[m + 1].lo <= starts[i]) ++m;
    // Rounded down everywhere: floor(a + w) = floor(a) + w for a whole w, so
    // windows that touched still touch and never cross.
    const auto start = static_cast<std::int64_t>(
        std::floor(mapped_lo[m] + static_cast<double>(starts[i] - covered[m].lo) * cover_factor));
    // Each window is kept inside the target on its own.
    out[i] = std::clamp(start, t_lo, t_lo + t_len - sizes[i]);
  }
  return out;
}

// Moves the windows `members` of a gone display into the present display's
// usable part.
void place_group(const std::vector<std::size_t>& members, std::span<const Rect> windows,
                 const Rect& source, const Rect& target, std::vector<Followed>& out) {
  std::vector<std::int64_t> xs, ys, ws, hs;
  for (const std::size_t i : members) {
    const Rect w = tested(windows[i]);
    xs.push_back(w.x);
    ys.push_back(w.y);
    ws.push_back(std::min(w.width, std::max(target.width, 1)));
    hs.push_back(std::min(w.height, std::max(target.height, 1)));
  }
  const auto new_x =
      place_axis(xs, ws, source.x, source.width, target.x, std::max(target.width, 1));
  const auto new_y =
      place_axis(ys, hs, source.y, source.height, target.y, std::max(target.height, 1));
  for (std::size_t k = 0; k < members.size(); ++k) {
    const Rect& stored = windows[members[k]];
    Rect& r = out[members[k]].rect;
    r.x = saturate(new_x[k]);
    r.y = saturate(new_y[k]);
    // A size below 1 was never read: it stays as stored.
    r.width = stored.width < 1 ? stored.width : static_cast<std::int32_t>(ws[k]);
    r.height = stored.height < 1 ? stored.height : static_cast<std::int32_t>(hs[k]);
  }
}

// No arrangement recorded: the windows no display shows, moved as one.
void follow_without_arrangement(std::span<const DisplayArea> present, std::span<const Rect> windows,
                                std::vector<Followed>& out) {
  std::vector<std::size_t> off;
  std::int64_t lo_x = std::numeric_limits<std::int64_t>::max(), lo_y = lo_x;
  std::int64_t hi_x = std::numeric_limits<std::int64_t>::min(), hi_y = hi_x;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const bool shown = std::any_of(present.begin(), present.end(), [&](const DisplayArea& d) {
      return !is_empty(d.frame) && shows_top_strip(windows[i], d.frame);
    });
    if (shown) continue;
    off.push_back(i);
    const Rect w = tested(windows[i]);
    lo_x = std::min<std::int64_t>(lo_x, w.x);
    lo_y = std::min<std::int64_t>(lo_y, w.y);
    hi_x = std::max(hi_x, std::int64_t{w.x} + w.width);
    hi_y = std::max(hi_y, std::int64_t{w.y} + w.height);
  }
  if (off.empty()) return;
  const Rect group{saturate(lo_x), saturate(lo_y), saturate(hi_x - lo_x), saturate(hi_y - lo_y)};
  // Nearest to the group's box; absent only when every present frame is empty.
  const std::optional<std::size_t> nearest = nearest_display(group, present);
  if (!nearest) return;
  const Rect u = usable_part(present[*nearest]);
  // The group's top-left edge goes in first when the group is larger: that is
  // where title bars are.
  const auto shift = [](std::int64_t lo, std::int64_t hi, std::int64_t u_lo, std::int64_t u_len) {
    const std::int64_t len = hi - lo;
    // For example, a group spanning 3000..3800 on a display 0..1920 goes to 1120, a shift of
    // -1880.
    const std::int64_t to = len <= u_len ? std::clamp(lo, u_lo, u_lo + u_len - len) : u_lo;
    return to - lo;
  };
  const std::int64_t dx = shift(lo_x, hi_x, u.x, u.width);
  const std::int64_t dy = shift(lo_y, hi_y, u.y, u.height);
  // Every off-screen window gets the same shift and keeps its size.
  for (const std::size_t i : off) {
    Followed& f = out[i];
    f.rect.x = saturate(windows[i].x + dx);
    f.rect.y = saturate(windows[i].y + dy);
    f.how = Follow::OffScreenGroup;
    f.display = nearest;
  }
}

// Prints "none" when the index is absent or out of range.
std::string display_text(std::span<const DisplayArea> displays, std::optional<std::size_t> i) {
  if (!i || *i >= displays.size()) return "none";
  return std::to_string(*i) + " (" + format_rect(displays[*i].frame) + ")";
}

}  // namespace

// The reason text of log_followed; the final return covers values outside the listed enumerators.
std::string_view follow_name(Follow how) {
  switch (how) {
    case Follow::Kept:
      return "kept";
    case Follow::DisplayMoved:
      return "display_moved";
    case Follow::DisplayGone:
      return "display_gone";
    case Follow::OffScreenGroup:
      return "off_screen_group";
  }
  return "kept";
}

// Every window starts as stored, with Follow::Kept. With no non-empty present display, nothing
// moves. Windows with no home, or whose home is kept, stay as stored.
std::vector<Followed> follow_displays(std::span<const DisplayArea> recorded,
                                      std::span<const DisplayArea> present,
                                      std::span<const Rect> windows) {
  std::vector<Followed> out(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) out[i].rect = windows[i];
  const bool any_present = std::any_of(present.begin(), present.end(),
                                       [](const DisplayArea& d) { return !is_empty(d.frame); });
  if (!any_present) return out;
  if (recorded.empty()) {
    follow_without_arrangement(present, windows, out);
    return out;
  }
  const std::vector<DisplayFate> fates = match_displays(recorded, present);
  std::map<std::size_t, std::vector<std::size_t>> gone;  // recorded display -> its windows
  for (std::size_t i = 0; i < windows.size(); ++i) {
    Followed& f = out[i];
    f.home = home_of(windows[i], recorded);
    if (!f.home) continue;
    const DisplayFate& fate = fates[*f.home];
    if (!fate.present) continue;
    if (fate.how == Follow::DisplayMoved) {
      const Rect& from = recorded[*f.home].frame;
      const Rect& to = present[*fate.present].frame;
      // Shifted by the display's move with the size kept: x 2000 moving from 1920,0 to -1920,0
      // becomes -1840.
      f.rect.x = saturate(std::int64_t{windows[i].x} + to.x - from.x);
      f.rect.y = saturate(std::int64_t{windows[i].y} + to.y - from.y);
      f.how = Follow::DisplayMoved;
      f.display = fate.present;
    } else if (fate.how == Follow::DisplayGone) {
      f.how = Follow::DisplayGone;
      f.display = fate.present;
      gone[*f.home].push_back(i);
    }
  }
  // Each gone display's windows are placed as one group, in order of recorded index.
  for (const auto& [home, members] : gone) {
    place_group(members, windows, usable_part(recorded[home]),
                usable_part(present[*fates[home].present]), out);
  }
  return out;
}

// Field-by-field copy to the layout types, empty usable parts included; from_layout_displays is
// its inverse.
std::vector<core::LayoutDisplay> to_layout_displays(std::span<const DisplayArea> displays) {
  const auto rect = [](const Rect& r) { return core::DisplayRect{r.x, r.y, r.width, r.height}; };
  std::vector<core::LayoutDisplay> out;
  out.reserve(displays.size());
  for (const DisplayArea& d : displays) out.push_back({rect(d.frame), rect(d.usable)});
  return out;
}

std::vector<DisplayArea> from_layout_displays(std::span<const core::LayoutDisplay> displays) {
  const auto rect = [](const core::DisplayRect& r) { return Rect{r.x, r.y, r.width, r.height}; };
  std::vector<DisplayArea> out;
  out.reserve(displays.size());
  for (const core::LayoutDisplay& d : displays) out.push_back({rect(d.frame), rect(d.usable)});
  return out;
}

// Logs nothing for Kept; `foretold` selects the wording for a prediction over a done move.
void log_followed(std::string_view title, const Rect& stored, const Followed& followed,
                  std::span<const DisplayArea> recorded, std::span<const DisplayArea> present,
                  bool foretold) {
  if (followed.how == Follow::Kept) return;
  TF_LOG(log::Level::Info, kPlacementLogTarget,
         foretold ? "window would follow its display" : "window follows its display",
         {"title", std::string(title)}, {"asked", format_rect(stored)},
         {"applied", format_rect(followed.rect)},
         {"reason", std::string(follow_name(followed.how))},
         {"home", display_text(recorded, followed.home)},
         {"display", display_text(present, followed.display)});
}

}  // namespace tessaframe::platform::ax
