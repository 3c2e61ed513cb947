// The display list: a window-system boundary of its own beside ax::Api, the
// rule that keeps every window the helper places where a user can reach it,
// and how a layout follows the displays it was made on.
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

#include "core/models.hpp"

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

// The pieces of the rule, which the arrangement mapping below shares.
// Whether `frame` shows enough of the window's top strip to drag it by (the
// window tested at least 1 x 1).
bool shows_top_strip(const Rect& window, const Rect& frame);
// The usable part, or the whole frame when the usable part is empty.
Rect usable_part(const DisplayArea& display);
// The display whose usable part is nearest to `rect` (ties go to the earlier
// display, so to the main one first); none when every frame is empty.
std::optional<std::size_t> nearest_display(const Rect& rect, std::span<const DisplayArea> displays);

// Reads the displays and applies the rule, logging asked, applied and display
// of every relocation. `displays` may be null (no display list: target kept).
// `foretold`: nothing will be moved (a preview), and the log line says so.
Placement place_reachable(Displays* displays, const Rect& target, std::string_view title,
                          bool foretold = false);

// --- a layout follows its displays ---
//
// Where each stored window goes when the display arrangement changed between
// capture and recall. Pure and thread-safe: recall's restore phase (both
// strategies), its preview and the windows it hands to the device all take
// their targets from here, before the off-screen rule checks each one.

// Why a window goes where it goes.
enum class Follow {
  Kept,            // its display is where it was, or nothing is known: as stored
  DisplayMoved,    // its display is there at another origin: moved with it
  DisplayGone,     // its display is gone: onto the best-matching display
  OffScreenGroup,  // no arrangement recorded: off every display, moved as a group
};

// "kept", "display_moved", "display_gone", "off_screen_group".
std::string_view follow_name(Follow how);

struct Followed {
  Rect rect;
  Follow how = Follow::Kept;
  // The recorded display that held most of the window's top strip.
  std::optional<std::size_t> home;
  // The present display the window was mapped onto (not for Kept).
  std::optional<std::size_t> display;
};

// Where each of `windows` (stored rectangles, in layout order) goes, one
// entry per window in the same order.
//
// With a recorded arrangement, each window belongs to the recorded display
// whose frame holds most of its top strip. A recorded display is matched
// with a present one of the same frame (kept), else with an unmatched one of
// the same size (moved: its windows shift by the display's offset). A
// display with no match is gone: its windows go to the first present display
// of its size, else to the main display, as a group: the group keeps its
// windows' distances when it fits the usable part, placed at its offset from
// the usable part's top-left corner scaled per axis by the ratio of the two
// usable parts; a group that does not fit gives up the empty space between
// its windows first, and only then their distances, so windows overlap no
// more than at home while room allows. Sizes are kept and clamped to the
// usable part. A window no recorded display holds is kept.
//
// Without a recorded arrangement (an empty `recorded`), the windows whose top
// strip no present display shows are moved as one, keeping their relative
// places, into the usable part of the display nearest to them; the
// off-screen rule then clamps what still does not fit.
//
// Sizes below 1 are tested as 1 and kept as stored. An empty `present` (the
// displays could not be read) keeps every window.
std::vector<Followed> follow_displays(std::span<const DisplayArea> recorded,
                                      std::span<const DisplayArea> present,
                                      std::span<const Rect> windows);

// The arrangement as a layout records it, and back.
std::vector<core::LayoutDisplay> to_layout_displays(std::span<const DisplayArea> displays);
std::vector<DisplayArea> from_layout_displays(std::span<const core::LayoutDisplay> displays);

// Logs one window that follows its display (nothing for a kept one): what
// was stored, where it goes, why, and the display (target
// platform::ax::placement). `foretold`: a preview, nothing is moved.
void log_followed(std::string_view title, const Rect& stored, const Followed& followed,
                  std::span<const DisplayArea> recorded, std::span<const DisplayArea> present,
                  bool foretold);

}  // namespace tessaframe::platform::ax
