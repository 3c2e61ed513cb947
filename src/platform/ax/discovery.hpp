// The bottom of the Accessibility layer: typed attribute reads, the
// permission gate, running applications, and finding applications and windows
// by name and title.
//
// Everything here is synchronous and talks to the window system only through
// the ax::Api it is given; callers run it on blocking workers. A missing,
// unreadable or mistyped attribute is "absent", never an error. Every
// reference obtained is released before a function returns, on every path;
// elements handed back are new references held in CfOwned.
//
// Thread safety: all functions may run on several threads at once; the only
// shared state is the Api's one-time prompt claim.
//
// Errors are AxError values: kPermissionDenied with kAxPermissionMessage,
// kNotFound when the application or window is not there, kFailed otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax/api.hpp"
#include "platform/ax/ax_error.hpp"
#include "platform/ax/window_info.hpp"
#include "platform/ax/wrench_phrases.hpp"

namespace tessaframe::platform::ax {

// Target of this layer's log lines.
inline constexpr std::string_view kAxLogTarget = "platform::macos::ax_plugin_window";

// The error text of every operation of the layer while the process is not trusted.
inline constexpr std::string_view kAxPermissionMessage =
    "accessibility permission not granted. A macOS prompt should appear once. If it does not, "
    "open System Settings -> Privacy & Security -> Accessibility and enable Tessaframe (and "
    "Ableton Live/Max if applicable), then relaunch.";

// One user-visible running application.
struct RunningApplication {
  std::string localized_name;
  std::string bundle_identifier;
  std::int32_t pid = 0;
  bool is_active = false;

  bool operator==(const RunningApplication&) const = default;
};

// --- element helpers ---

// The object as text when it is a string; absent for null or any other kind.
std::optional<std::string> cf_type_to_string(ax::Api& api, ax::Ref object);
std::optional<std::string> attribute_string(ax::Api& api, ax::Ref element,
                                            std::string_view attribute);
// "AXMinimized" when it is a boolean.
std::optional<bool> attribute_bool(ax::Api& api, ax::Ref element);
// The attribute when it is an element; empty otherwise.
ax::CfOwned attribute_ax_element(ax::Api& api, ax::Ref element, std::string_view attribute);
// The element entries of a list attribute, in order; empty when missing or not a list.
std::vector<ax::CfOwned> attribute_ax_elements(ax::Api& api, ax::Ref element,
                                               std::string_view attribute);
std::optional<ax::Point> position_of(ax::Api& api, ax::Ref element);
// The same two readings of a value already copied: the element entries of a
// list (empty for anything else), the point of a point value.
std::vector<ax::CfOwned> elements_of(ax::Api& api, ax::Ref list);
std::optional<ax::Point> point_of(ax::Api& api, ax::Ref value);
std::optional<ax::Size> size_of(ax::Api& api, ax::Ref element);

// What a listing reads of each window; absent where an attribute could not
// be read.
struct WindowState {
  ax::Error error = ax::kSuccess;  // of the read as a whole
  std::optional<std::string> title;
  std::optional<ax::Point> position;
  std::optional<ax::Size> size;
  std::optional<bool> minimized;
};
// The four in one call to the application (copy_multiple_attribute_values):
// a listing costs one round trip per window, not four.
WindowState read_window_state(ax::Api& api, ax::Ref window);

// --- permission ---

// The gate in front of every entry operation: success when trusted; otherwise
// requests the prompt (once per Api) and fails with kPermissionDenied and
// kAxPermissionMessage.
AxResult<void> ensure_ax_permission(ax::Api& api);
// Asks the system to show the permission prompt, at most once per Api.
void request_ax_permission_prompt_once(ax::Api& api);
// Logs whether the permission is there; requests the prompt when it is not.
void check_ax_permission_on_launch(ax::Api& api);

// --- discovery ---

// Applications with a user-visible policy, a pid above 0 and a non-blank
// name, in the workspace's order; never the helper's own process.
std::vector<RunningApplication> running_applications(ax::Api& api);
std::optional<std::int32_t> find_live_pid(ax::Api& api);
// The application named `app_name` (trimmed): for the music application's
// name (core::names_music_app) the one find_live_pid identifies; for any other
// the first whose name equals it (ASCII case folded), else the first whose
// name contains or is contained in it. Errors: kFailed "app_name is empty",
// kNotFound "application not found: {}", kFailed "failed to create AX
// application element for {}".
AxResult<ax::CfOwned> app_element_by_name(ax::Api& api, std::string_view app_name);
// Whether the music application shows its windows here, as read from its
// application element: "AXHidden", then whether "AXWindows" lists any (the
// list leaves out windows on another Space or in full screen). An unreadable
// "AXHidden" counts as not hidden: only what was seen stops an operation.
enum class LiveShowing { kShown, kHidden, kNoWindows };
// "AXHidden" of an application element; absent when unreadable.
std::optional<bool> application_hidden(ax::Api& api, ax::Ref app);
LiveShowing live_showing(ax::Api& api, ax::Ref live);

// Fails with the one message a command gives while the music application
// runs and shows no windows (kFailed; "live_hidden: ..." or
// "live_windows_not_shown: ..."), and logs which of the two at warning level
// ("[ax_live_hidden] ..."). Success when it shows windows, or does not run.
AxResult<void> require_live_shown(ax::Api& api);
// The same over Live's element already at hand (`what` names the command in
// the log line).
AxResult<void> require_live_shown(ax::Api& api, ax::Ref live, std::string_view what);

// Windows titled exactly `title`; if none, those whose trimmed, lower-cased
// title equals the trimmed, lower-cased `title` (nothing for a blank title).
std::vector<ax::CfOwned> windows_for_title(ax::Api& api, ax::Ref app, std::string_view title);
// Exact title, then (for "Untitled") an empty title, then a case-insensitive
// match; empty when none.
ax::CfOwned find_window_for_title(ax::Api& api, ax::Ref app, std::string_view title);
// Entry `ordinal` of windows_for_title; empty when the list is shorter.
ax::CfOwned find_window_for_title_ordinal(ax::Api& api, ax::Ref app, std::string_view title,
                                          std::size_t ordinal);
// The same two choices over titles already read, one per window in list
// order (absent: a window whose title could not be read): the index chosen.
std::optional<std::size_t> choose_for_title(std::span<const std::optional<std::string>> titles,
                                            std::string_view title);
std::optional<std::size_t> choose_for_title_ordinal(
    std::span<const std::optional<std::string>> titles, std::string_view title,
    std::size_t ordinal);
// The music application's main window, the one whose device chain holds the
// wrenches: its own "AXMainWindow" when that is not a plug-in window (no "/"
// in its title); else the first window (in "AXWindows" order) that holds a
// wrench check box named by `match`; else the largest window whose title has
// no "/" (the first of equal areas), else the first window. Empty when the
// application has no windows. A second window of the main window's size, or
// a set whose name has a "/", thus never hides the device chain.
ax::CfOwned choose_main_live_window(ax::Api& api, ax::Ref app,
                                    const WrenchMatch& match = built_in_wrench_match());
// Every window of every running application, application by application. An
// application that lets a call wait out the messaging timeout is not asked
// again in this listing (see stall_guard.hpp).
AxResult<std::vector<AxWindowInfo>> list_windows_native(ax::Api& api);

}  // namespace tessaframe::platform::ax
