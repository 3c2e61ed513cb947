// The device wrench: the toggle in the music application's device chain that
// opens and closes a plug-in's own window. Finding a device's wrench, reading
// whether it is on, and driving it to a wanted state with confirmation and
// one retry.
//
// A device is addressed by the 0-based index of its wrench among all wrench
// check boxes of the main window, ordered left to right. What names a wrench
// (an identifier, the texts, the phrase file) is wrench_phrases.hpp's; every
// search below takes the phrases to compare against (the built-in ones when
// not given).
//
// Synchronous; presses are followed by sleeps through api.sleep_for (350 ms
// after each press, 200 ms before a second one), so run on blocking workers.
// Tree walks have fixed depth limits and visit children in order. Every
// reference is released on every path; elements handed back are new
// references.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax/api.hpp"
#include "platform/ax/ax_error.hpp"
#include "platform/ax/press.hpp"
#include "platform/ax/wrench_phrases.hpp"

namespace tessaframe::platform::ax {

// Devices send this index when they do not know the wrench's position.
inline constexpr std::uint32_t kUnknownWrenchPosition = 9999;

inline constexpr int kWrenchDepth = 12;           // collect_wrenches and the walk near the focus
inline constexpr int kWrenchCheckboxDepth = 18;   // find_nth_wrench_checkbox
inline constexpr int kFocusAncestorLevels = 8;    // the focused element and 7 ancestors
// What a count keeps of check boxes that name no wrench, for the log that
// tells support which phrase to add: distinct texts, cut to a readable length.
inline constexpr std::size_t kMaxUnrecognizedTexts = 8;
inline constexpr std::size_t kUnrecognizedTextChars = 80;

struct WrenchStateResult {
  std::string action;  // "noop", "press" or "press_retry"
  std::uint32_t attempts = 0;
  bool is_open = false;  // state after the action, as last read
  bool confirmed = false;

  bool operator==(const WrenchStateResult&) const = default;
};

struct WrenchStateRequest {
  std::optional<std::uint32_t> wrench_position_index;
  std::string plugin_instance_key;  // for log and error texts only; empty when absent
  std::uint32_t leaf_device_index = 0;
  std::optional<bool> desired_open;  // absent: read only

  bool operator==(const WrenchStateRequest&) const = default;
};

// The position when given and below kUnknownWrenchPosition, else the leaf index.
std::optional<std::uint32_t> choose_wrench_index(std::optional<std::uint32_t> position,
                                                 std::optional<std::uint32_t> leaf);

// A button or check box whose identifier names the wrench or whose title,
// description, help or value (texts only) contains a phrase of `match`.
bool is_wrench_control(ax::Api& api, ax::Ref element,
                       const WrenchMatch& match = built_in_wrench_match());
// Wrench buttons and check boxes, parents before children, down to depth 12.
void collect_wrenches(ax::Api& api, ax::Ref element, std::vector<ax::CfOwned>& out, int depth,
                      const WrenchMatch& match = built_in_wrench_match());
// What counting the wrench check boxes of the main window found.
struct NthWrench {
  ax::CfOwned wrench;       // empty when there are fewer, or when the count is in doubt
  std::size_t counted = 0;  // wrench check boxes found
  // A read the count depends on failed (a box's role, texts or position, an
  // element's children), as opposed to answering that the attribute has no
  // value or, except for a role or a position, is unsupported: a box may be
  // missing or out of place, so box `n` may be another device's.
  bool in_doubt = false;
  // Check boxes found, wrenches or not, and the distinct texts (title,
  // description, help, text value) of those that name no wrench, in tree
  // order: at most kMaxUnrecognizedTexts, each cut at kUnrecognizedTextChars
  // characters.
  std::size_t checkboxes = 0;
  std::vector<std::string> unrecognized_texts;

  // The window holds check boxes, none names a wrench, and every read was
  // answered: the music application speaks a language whose phrase is not
  // known here (see wrench_phrases.hpp).
  bool unrecognized() const { return !in_doubt && counted == 0 && checkboxes > 0; }
};
// Wrench check box `n` of the main window ordered by x (stable; a box without
// a position last).
NthWrench find_nth_wrench_checkbox(ax::Api& api, ax::Ref main_window, std::size_t n,
                                   const WrenchMatch& match = built_in_wrench_match());
// Whether `window` holds a wrench check box (down to depth 18; stops at the
// first). A read that fails counts as no answer.
bool holds_wrench_checkbox(ax::Api& api, ax::Ref window,
                           const WrenchMatch& match = built_in_wrench_match());
// `text` as a quoted literal with backslash escapes, so that odd texts stay
// on one log line.
std::string debug_quoted(std::string_view text);
// Logs at info level, once per run (recognition.claim_texts_log), the texts
// of the check boxes a count found unrecognized, and where a phrase goes:
// "[ax_wrench_diag] no check box of the main window names a plug-in window
// checkboxes={} texts=\"...\", ... phrase_file=\"...\"".
void log_unrecognized_wrench_texts(const NthWrench& nth, WrenchRecognition& recognition);
// The wrench check box nearest the focused element of `root`, searched under
// the focused element and then up to 7 ancestors; empty when none.
ax::CfOwned find_wrench_near_focused(ax::Api& api, ax::Ref root,
                                     const WrenchMatch& match = built_in_wrench_match());
// The same walk over buttons and check boxes, pressing candidates nearest
// first, until a press is accepted or not answered in time (pressed, not
// confirmed: no further candidate is pressed). kRefused when none took it.
// `press_timeout`: see press() in press.hpp.
PressAnswer click_wrench_near_focused(ax::Api& api, ax::Ref root,
                                      std::optional<std::chrono::milliseconds> press_timeout = {},
                                      const WrenchMatch& match = built_in_wrench_match());
// True when click_wrench_near_focused pressed something.
bool click_wrench_near_focused_context(ax::Api& api, ax::Ref root);

// On or off: a number is on when not 0, a text when it trims to "1", a
// boolean (what a check box's value is documented to be) as it is. Errors
// (kFailed): "wrench AXValue not readable", "wrench AXValue CFNumber
// unreadable", "wrench AXValue CFString unreadable"; each is logged at info
// level with the value's type ("[ax_wrench_diag] wrench state not readable:
// {error} value_type={type}").
AxResult<bool> read_wrench_open_state(ax::Api& api, ax::Ref wrench);
// What driving a wrench came to, and whether a press whose answer never came
// may still be carried out (the state read last is then not the last word).
struct WrenchDrive {
  WrenchStateResult result;
  bool press_unconfirmed = false;

  bool operator==(const WrenchDrive&) const = default;
};

// Presses until the wrench reads `wanted`, at most `max_presses` (1 or 2)
// times. A state that cannot be read, because the application did not answer
// in time (kAXErrorCannotComplete) or because its value is of no kind read
// here, says nothing: before the first press nothing is pressed (a blind
// press could as well close the window), after a press it is "pressed, not
// confirmed". The confirmation read alone decides success. A
// press answered kAXErrorCannotComplete, or one whose confirmation went
// unanswered, is pressed, not confirmed: it is never followed by a second
// press; with two presses allowed the state is read once more after the time
// the retry would have taken, and the result reports one press.
// `press_timeout`: see press() in press.hpp.
WrenchDrive drive_wrench(ax::Api& api, ax::Ref wrench, bool wanted, int max_presses,
                         std::optional<std::chrono::milliseconds> press_timeout = {});
// drive_wrench's result alone.
WrenchStateResult ensure_wrench_state(ax::Api& api, ax::Ref wrench, bool wanted,
                                      int max_presses);
// Reads (no desired_open) or enforces one wrench of the music application,
// with the phrases `recognition` holds now.
// Errors: the permission message (kPermissionDenied), "live_process_not_found"
// and "wrench_not_found key={} wrench_idx={} leaf_idx={}" (kNotFound), "failed
// to create AX application element for Live", "wrench_count_in_doubt key={}
// wrench_idx={}" (a read failed while counting the wrenches),
// "wrench_text_unrecognized key={} wrench_idx={}" (the main window holds
// check boxes and none names a wrench: log_unrecognized_wrench_texts) and the
// read errors (kFailed).
AxResult<WrenchStateResult> query_or_enforce_wrench_state(ax::Api& api,
                                                          const WrenchStateRequest& request,
                                                          WrenchRecognition& recognition);
// When keyboard focus sits in a plug-in window (a title with "/"), raises the
// main window so that the search near the focus starts in the device chain.
void refocus_main_window_if_needed(ax::Api& api, ax::Ref app, ax::Ref main_window);

}  // namespace tessaframe::platform::ax
