// Changing one window found by application name and title: bounds with
// verification, visibility (minimize / restore), focus, and closing one of the
// music application's windows.
//
// Synchronous; the bounds routines sleep through api.sleep_for (35 ms per
// attempt, 45 ms between attempts), so run them on blocking workers. Several
// calls may run at once on different windows; nothing here takes a lock.
// Errors are AxError values (see discovery.hpp for the lookups' kinds; write
// and verification failures are kFailed); every reference is released on
// every path.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax/api.hpp"
#include "platform/ax/ax_error.hpp"
#include "platform/ax/displays.hpp"

namespace tessaframe::platform::ax {

// --- single writes; a non-zero AX code becomes a kFailed error text ---
AxResult<void> set_window_position(ax::Api& api, ax::Ref window, double x, double y);
AxResult<void> set_window_size(ax::Api& api, ax::Ref window, double width, double height);
AxResult<void> set_window_bool_attr(ax::Api& api, ax::Ref element, std::string_view attribute,
                                    bool value);
AxResult<void> set_app_frontmost(ax::Api& api, ax::Ref app);

// Moves and resizes the window (width and height at least 1), restoring it
// first when minimized, and checks the result within 2 points; up to 4
// attempts. Without an ordinal the first window matching the title is used.
// `read_back`, when given, receives the bounds the verification last read
// (none when the window was not found or a read failed): no extra call.
AxResult<void> set_window_bounds_by_app_title_ordinal(ax::Api& api, std::string_view app_name,
                                                     std::string_view title,
                                                     std::optional<std::uint32_t> ordinal,
                                                     std::int32_t x, std::int32_t y,
                                                     std::int32_t width, std::int32_t height,
                                                     std::optional<Rect>* read_back = nullptr);

// The same with the window's size left as it is: only the position is written
// and verified. For a layout window whose size was never read. `read_back`
// receives the position read back with the size the window then reports.
AxResult<void> set_window_position_by_app_title_ordinal(ax::Api& api, std::string_view app_name,
                                                       std::string_view title,
                                                       std::optional<std::uint32_t> ordinal,
                                                       std::int32_t x, std::int32_t y,
                                                       std::optional<Rect>* read_back = nullptr);

// Hiding minimizes, showing restores; nothing is written when the state
// already matches or cannot be read.
AxResult<void> set_window_visibility_by_app_title_ordinal(ax::Api& api, std::string_view app_name,
                                                         std::string_view title,
                                                         std::optional<std::uint32_t> ordinal,
                                                         bool visible);

// Brings the application forward, makes the window main and raises it; only a
// missing permission, application or window is an error. With an ordinal the
// window is that entry of windows_for_title (same-titled windows front to
// back), else the first window matching the title.
AxResult<void> focus_window_by_app_title(ax::Api& api, std::string_view app_name,
                                         std::string_view title,
                                         std::optional<std::uint32_t> ordinal = std::nullopt);

// The lenient bounds routine used after opening a window: false without
// touching the window unless all four values are given; write errors are
// ignored; true when the bounds verify within 2 points during the attempts or
// within 4 points at the final check. A size that was never read (see
// size_unknown) moves the window by position only and leaves its size.
// `read_back`, when given, receives the rectangle the window last reported
// (none when it could not be read).
bool apply_bounds_if_requested(ax::Api& api, ax::Ref window, std::optional<std::int32_t> x,
                               std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                               std::optional<std::int32_t> height,
                               std::optional<Rect>* read_back = nullptr);

// The window's current position and size (none when either cannot be read).
AxResult<std::optional<Rect>> window_frame_by_app_title_ordinal(ax::Api& api,
                                                                std::string_view app_name,
                                                                std::string_view title,
                                                                std::optional<std::uint32_t> ordinal);

// Presses the close control of the first window of "Live" matching `title`:
// true when a press was accepted, or went unanswered and the window left the
// list within 1.2 s (it is not pressed again meanwhile), false when there is
// no such window or control, or the unanswered window is still there.
AxResult<bool> close_live_window_by_title(ax::Api& api, std::string_view title);

// Presses the first descendant (at most 8 levels down) whose subrole is
// "AXCloseButton" and that accepts the press, or leaves it unanswered.
bool click_close_button_recursive(ax::Api& api, ax::Ref element, int depth);

// Presses the window's close control (else the first close control among
// its children): true when the press was accepted, or went unanswered and the
// window left the application's list within 1.2 s; false otherwise.
bool close_window(ax::Api& api, ax::Ref app, ax::Ref window);

// --- one bounds placement, in stages that both recall strategies run ---

inline constexpr int kBoundsAttempts = 4;
// Restoring a window from the Dock is animated: "AXMinimized" still reads
// true meanwhile, and bounds written then are undone when it lands. Read back
// this long at most, this often, before the first bounds write.
inline constexpr std::chrono::milliseconds kRestoreWait{600};
inline constexpr std::chrono::milliseconds kRestorePoll{50};
inline constexpr std::chrono::milliseconds kAfterSizeWrite{35};
inline constexpr std::chrono::milliseconds kBetweenAttempts{45};
inline constexpr double kStrictTolerance = 2.0;
inline constexpr double kLenientTolerance = 4.0;

// A target without a size moves the window and leaves its size alone.
struct Bounds {
  double x;
  double y;
  std::optional<ax::Size> size;
};

// What the attempts wrote and what they last read back.
struct AttemptLog {
  std::vector<std::string> position_errors;
  std::vector<std::string> size_errors;
  bool size_written = false;
  bool position_written = false;
  // The verification reads of the last attempt.
  std::optional<ax::Point> last_position;
  std::optional<ax::Size> last_size;
};

// A size that was never read: 0 x 0 (what a capture stores when the size
// could not be read) or a negative width or height, which no window has.
// Such a window is moved by position only; written, the size would become
// 1 x 1 and the window a speck at the edge of a display.
bool size_unknown(double width, double height);

// After "AXMinimized" was written false: reads it back until no window reads
// true, at most kRestoreWait. True when all are restored (an unreadable state
// counts as restored); false, logged at debug level, when the wait ran out.
bool wait_until_restored(ax::Api& api, std::span<const ax::Ref> windows);

// Width and height below 1 would be refused or collapse the window.
Bounds target_bounds(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
// Position (and size, when the target has one) within `tolerance` points.
bool within(const std::optional<ax::Point>& p, const std::optional<ax::Size>& s, const Bounds& t,
            double tolerance);
// One size write (nothing without a target size); the caller pauses
// kAfterSizeWrite before the position stage.
void write_size_stage(ax::Api& api, ax::Ref window, const Bounds& t, AttemptLog& log);
// Two position writes.
void write_position_stage(ax::Api& api, ax::Ref window, const Bounds& t, AttemptLog& log);
// The error of a placement that did not verify, from what the attempts did
// and the window's bounds read after them.
AxError bounds_failure(const Bounds& t, const AttemptLog& log, const std::optional<ax::Point>& pos,
                       const std::optional<ax::Size>& size);
std::optional<Rect> as_rect(const std::optional<ax::Point>& p, const std::optional<ax::Size>& s);

// Number forms of the error texts (exposed for tests).
// Exactly one digit after the point: "100.0".
std::string format_target_number(double value);
// Shortest exact form with at least one digit after the point: "812.0", "37.5".
std::string format_debug_number(double value);
// "CGPoint { x: 812.0, y: 37.5 }", or "None" when unreadable.
std::string format_debug_point(const std::optional<ax::Point>& point);
// "CGSize { width: 10.0, height: 20.0 }", or "None" when unreadable.
std::string format_debug_size(const std::optional<ax::Size>& size);

}  // namespace tessaframe::platform::ax
