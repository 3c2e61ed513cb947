// The window commands: focus, list_windows, set_status, and the checks and
// request building in front of open_plugin_window and enforce_wrench_state.
// Each returns reply data or an error code and message; none throws.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/commands.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/command_result.hpp"
#include "ipc/commands/open_plugin_window_request.hpp"

namespace tessaframe::ipc::commands {

inline constexpr std::uint64_t kDefaultStatusHoldMs = 5000;
inline constexpr std::size_t kMaxStatusScalars = 60;

// Focuses the window the id names in the last listing (the registry): the
// one at its place among the windows of its title, front to back. An id that
// listing does not hold names the first window of its title. Replies
// {"focused_window_id": id as received, "title_instance_ordinal": that place},
// or the mapped controller error.
boost::asio::awaitable<CommandResult> focus_command(AppState state, core::payload::Focus payload);

// The "size_unknown" warning's text for a window asked at width x height.
std::string size_unknown_text(std::string_view title, double width, double height);

// The window's place among the windows of its application and title in
// `listing` (ids by window_id), counted by the ids' indexes; none when the
// listing does not hold the id.
std::optional<std::uint32_t> place_among_same_titled(
    const std::unordered_map<std::string, core::WindowInfo>& listing, std::string_view window_id);

// {"windows": [...]} in the controller's order; the registry then holds
// exactly these windows. On failure the registry is left as it was.
boost::asio::awaitable<CommandResult> list_windows_command(AppState state);

// The status title for `message`: unchanged up to 60 Unicode scalar values,
// otherwise its first 58 followed by "…".
std::string status_title(std::string_view message);

// Logs the title, then shows it on `state.status` (when there is one) for
// `clear_after_ms` (default 5,000 ms). {"ok": true}; there is no failure.
nlohmann::json set_status(const AppState& state, const core::payload::SetStatus& payload);

// After the metadata checks ("snapshot_requires_recapture" on failure), the
// opening on the blocking pool, one wrench-driving command at a time. An error
// of the opening, or a task that could not be joined ("failed to join AX task:
// ..."), is "execution_error".
boost::asio::awaitable<CommandResult> open_plugin_window_command(
    AppState state, core::payload::OpenPluginWindow payload);

// The outcome an opening's result comes to: "placed" or "relocated" (the
// bounds took), "shown" (opened, no bounds asked), "unchanged" (already open,
// nothing asked), "hidden" (asked with "visible" false), "closed" (the
// wrench driven off with "desired_open_state" false), or "failed" with the
// written reason as its error. `relocated`: the off-screen rule moved it.
struct OpenAction {
  std::string_view action;
  std::optional<std::string> error;
};
OpenAction open_action(const OpenPluginWindowRequest& request, const OpenPluginWindowResult& result,
                       bool bounds_asked, bool relocated);

// Reads the wrench, or enforces `desired_open` (then one wrench-driving
// command at a time), on the blocking pool. Errors are "execution_error"
// ("failed to join wrench state task: ..." when the task could not be joined).
boost::asio::awaitable<CommandResult> enforce_wrench_state_command(
    AppState state, core::payload::EnforceWrenchState payload);

}  // namespace tessaframe::ipc::commands
