// The display list: a window-system boundary of its own beside ax::Api, and
// the rule that keeps every window the helper places where a user can reach
// it.
//
// Rectangles are in the global top-left coordinates that window positions use
// (y grows downward, the main display's top-left corner is 0,0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaframe::platform::ax {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const Rect&) const = default;
};

// "x,y wxh", as log lines and the terminal print rectangles.
std::string format_rect(const Rect& rect);

// One display: its whole frame, and the part of it a window may use (below
// the menu bar, beside the Dock). The window system pushes a titled window
// out of the menu bar and the Dock, so a window moved onto a display goes
// into its usable part; whether a display shows a window is judged on the
// whole frame.
struct DisplayArea {
  Rect frame;
  Rect usable;

  bool operator==(const DisplayArea&) const = default;
};

// The active displays, main display first. Safe to call from any thread; an
// empty list means the displays could not be read.
class Displays {
 public:
  virtual ~Displays() = default;
  virtual std::vector<Rect> active_displays() = 0;
  // The same displays with their usable parts; by default the whole frame.
  virtual std::vector<DisplayArea> display_areas();
};

// How much of a window's top strip (where the title bar is) a display must
// show for the window to be reachable: it can be dragged from there.
inline constexpr std::int32_t kReachableStripWidth = 40;
inline constexpr std::int32_t kReachableStripHeight = 20;

struct Placement {
  Rect applied;
  // True when `applied` differs from the target because no display showed it.
  bool relocated = false;
  // Index into the display list of the display the window was moved onto.
  std::optional<std::size_t> display;
};

// Where to place a window asked for at `target`. A target whose top strip a
// display's frame shows in part (at least 40 x 20 points, or the whole strip
// of a smaller window) is kept as it is. Otherwise the rectangle goes into
// the usable part of the display nearest to it, keeping its size when it fits
// and shrunk to that part otherwise, moved as little as possible. A width or
// height below 1 is tested as 1, the size such a window is written at; a
// window moved by position only is tested at its current size by the caller.
// A display whose frame is empty is left out (one that vanished between two
// reads); an empty usable part counts as the whole frame. An empty display
// list keeps the target: there is nothing to measure against.
Placement reachable_placement(const Rect& target, std::span<const DisplayArea> displays);
// Displays whose usable part is the whole frame.
Placement reachable_placement(const Rect& target, std::span<const Rect> displays);

// Reads the displays and applies the rule, logging asked, applied and display
// of every relocation. `displays` may be null (no display list: target kept).
// `foretold`: nothing will be moved (a preview), and the log line says so.
Placement place_reachable(Displays* displays, const Rect& target, std::string_view title,
                          bool foretold = false);

}  // namespace tessaframe::platform::ax
