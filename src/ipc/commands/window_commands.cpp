/*
 * Carries out the window commands: focus, list, status, plug-in window opening and wrench state.
 * Each command reads AppState's members and returns JSON data or a CommandResult error. focus
 * ranks the window among its same-titled windows in the registry's listing, and list_windows
 * refreshes that registry. open_plugin_window checks and places the requested bounds first. It
 * then takes the wrench lock for writing, runs the AX job on the blocking executor, and turns the
 * result into one outcome through open_action. enforce_wrench_state takes that lock only when it
 * will change the wrench.
 */
#include "ipc/commands/window_commands.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

#include "core/window_id.hpp"

#include "ipc/commands/dispatcher.hpp"
#include "ipc/commands/open_plugin_window_request.hpp"
#include "ipc/commands/recall/batch_restore.hpp"
#include "platform/ax/displays.hpp"
#include "platform/ax/geometry.hpp"
#include "log/log.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::commands {

namespace {

// A message longer than kMaxStatusScalars keeps its first 58 Unicode scalars and gains the
// one-scalar ellipsis below.
constexpr std::size_t kCutStatusScalars = 58;
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kMenuBarLogTarget = "shell::menu_bar";

}  // namespace

// The text of the size-unknown warning that recall and open_plugin_window both raise, naming the
// title and the asked size.
std::string size_unknown_text(std::string_view title, double width, double height) {
  return "'" + std::string(title) + "' asked at " + platform::ax::format_debug_number(width) + " x " +
         platform::ax::format_debug_number(height) +
         ": a negative size is read as unknown, the window is moved by position only";
}

// Gives nothing when the id is not in the listing or carries no index. Otherwise it counts the
// listing's windows of the same application and title whose id index is smaller; ids without an
// index are not counted. For example, same-titled indices 4, 7 and 9 give place 2 for the id with
// index 9. The window's own entry never counts, since its index is not smaller than itself.
std::optional<std::uint32_t> place_among_same_titled(
    const std::unordered_map<std::string, core::WindowInfo>& listing, std::string_view window_id) {
  const auto named = listing.find(std::string(window_id));
  if (named == listing.end()) return std::nullopt;
  const auto index = core::window_id_index(window_id);
  if (!index) return std::nullopt;
  std::uint32_t place = 0;
  for (const auto& [id, window] : listing) {
    if (window.app_name != named->second.app_name || window.title != named->second.title) continue;
    const auto other = core::window_id_index(id);
    if (other && *other < *index) ++place;
  }
  return place;
}

boost::asio::awaitable<CommandResult> focus_command(AppState state, core::payload::Focus payload) {
  // Same-titled windows share all of their id but the index, which counts
  // every window of the listing the id came from; what stays true until the
  // next listing is the window's place among those of its title.
  std::optional<std::uint32_t> place;
  // Without a registry the place stays empty and focus_window is asked without one, while the
  // reply reports ordinal 0.
  if (state.registry) place = place_among_same_titled(co_await state.registry->windows(), payload.window_id);
  auto focused = co_await state.controller->focus_window(payload.window_id, place);
  if (!focused) co_return std::unexpected(map_controller_error(focused.error()));
  nlohmann::json data = nlohmann::json::object();
  data["focused_window_id"] = std::move(payload.window_id);
  data["title_instance_ordinal"] = place.value_or(0);
  co_return data;
}

boost::asio::awaitable<CommandResult> list_windows_command(AppState state) {
  auto listed = co_await state.controller->list_windows();
  if (!listed) co_return std::unexpected(map_controller_error(listed.error()));
  // The registry is refreshed with this listing before replying, so a later focus ranks ids
  // against the listing the client saw.
  co_await state.registry->refresh(*listed);
  nlohmann::json windows = nlohmann::json::array();
  for (const auto& window : *listed) windows.push_back(core::to_json(window));
  nlohmann::json data = nlohmann::json::object();
  data["windows"] = std::move(windows);
  co_return data;
}

std::string status_title(std::string_view message) {
  if (util::count_scalars(message) <= kMaxStatusScalars) return std::string(message);
  std::string title(util::first_scalars(message, kCutStatusScalars));
  title += kEllipsis;
  return title;
}

nlohmann::json set_status(const AppState& state, const core::payload::SetStatus& payload) {
  const std::string title = status_title(payload.message);
  // The default hold is used only when clear_after_ms is absent; a given value, 0 included, is
  // passed on unchanged.
  const std::uint64_t hold_ms = payload.clear_after_ms.value_or(kDefaultStatusHoldMs);
  TF_LOG(log::Level::Info, kMenuBarLogTarget, "status title", {"title", title},
         {"hold_ms", hold_ms});
  // Without a status target the title is only logged, and the reply is still ok.
  if (state.status) state.status->menu_bar_status_transient(title, hold_ms);
  nlohmann::json data = nlohmann::json::object();
  data["ok"] = true;
  return data;
}

namespace {

bool has_prefix(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

OpenAction open_action(const OpenPluginWindowRequest& request, const OpenPluginWindowResult& result,
                       bool bounds_asked, bool relocated) {
  const std::string& reason = result.reason;
  const auto failed = [](std::string error) { return OpenAction{"failed", std::move(error)}; };
  // The wrench was driven off and no window was met: the window is closed.
  if (request.desired_open_state == false && result.clicked && !result.existing_title) {
    return {"closed", std::nullopt};
  }
  if (has_prefix(reason, "invalid_instance_meta:") || reason == "locator_not_found" ||
      reason == "ordinal_unreachable" || reason == "opened_but_reposition_failed" ||
      reason == "wrench_text_unrecognized") {
    // These reasons end as failures, carrying the reason text as the error.
    return failed(reason);
  }
  OpenAction done;
  if (reason == "opened_no_bounds") {
    done = {"shown", std::nullopt};
  } else if (reason == "already_open_ordinal" && !bounds_asked) {
    done = {"unchanged", std::nullopt};
  } else if (result.repositioned) {
    // "", "already_open_ordinal" and "opened_after_timeout" with the bounds taken.
    done = {relocated ? "relocated" : "placed", std::nullopt};
  } else {
    // An open window whose bounds did not take.
    return failed(reason.empty() ? std::string("reposition_failed") : reason + ": reposition_failed");
  }
  // Hiding is checked only for successful cases: true turns any success into "hidden", false into
  // a failure carrying the hide error (empty when none), and an absent value keeps the action
  // above.
  if (result.hidden == true) return {"hidden", std::nullopt};
  if (result.hidden == false) return failed("set_window_visibility: " + result.hide_error.value_or(""));
  return done;
}

namespace {

// The opening as one outcome entry, shaped like recall's.
nlohmann::json open_outcome(const OpenPluginWindowRequest& request,
                            const OpenPluginWindowResult& result,
                            const std::optional<platform::ax::Rect>& asked,
                            const std::optional<platform::ax::Placement>& placement) {
  // A position-only move is made reachable inside the opening, at the size
  // the window turned out to have.
  // Nothing was applied to a window that never appeared.
  const std::optional<platform::ax::Placement> applied =
      !result.placement_tried ? std::nullopt
      : result.position_only  ? result.position_only
                              : placement;
  // "relocated" is reported only when the placement actually applied was moved to keep the window
  // reachable.
  const OpenAction action =
      open_action(request, result, asked.has_value(), applied && applied->relocated);
  return outcome(action.action, request.title, request.title_instance_ordinal, asked,
                 applied ? std::optional(applied->applied) : std::nullopt, result.bounds_read,
                 action.error);
}

}  // namespace

boost::asio::awaitable<CommandResult> open_plugin_window_command(
    AppState state, core::payload::OpenPluginWindow payload) {
  auto request = build_open_plugin_window_request(payload);
  if (!request) co_return std::unexpected(std::move(request.error()));
  // The warning is raised only when the timeout was given and the request holds a different value.
  if (payload.wait_timeout_ms && *payload.wait_timeout_ms != request->wait_timeout_ms) {
    state.warn(kWarnWaitTimeoutClamped,
               "wait_timeout_ms " + std::to_string(*payload.wait_timeout_ms) + " was read as " +
                   std::to_string(request->wait_timeout_ms) + " (it is kept within 200..10000)");
  }
  // An opened window goes where the user can reach it, as recall places them.
  std::optional<platform::ax::Rect> asked;
  platform::ax::Placement placement;
  bool placed_here = false;
  // All four bounds must be given; otherwise nothing is asked and the window keeps wherever it
  // opens.
  if (request->x && request->y && request->width && request->height) {
    asked = platform::ax::Rect{*request->x, *request->y, *request->width, *request->height};
    // Only negative sizes are warned about; any other size that size_unknown flags is moved by
    // position without a warning.
    if (platform::ax::size_unknown(asked->width, asked->height)) {
      if (asked->width < 0 || asked->height < 0) {
        state.warn(kWarnSizeUnknown, size_unknown_text(request->title, asked->width, asked->height));
      }
      // Moved by position only: only the opened window knows its size.
      request->displays = state.displays.get();
    } else {
      // The request is rewritten to the reachable bounds, so the AX job opens the window where the
      // outcome will say it went.
      placement = platform::ax::place_reachable(state.displays.get(), *asked, request->title);
      placed_here = true;
      request->x = placement.applied.x;
      request->y = placement.applied.y;
      request->width = placement.applied.width;
      request->height = placement.applied.height;
    }
  }
  // Waits here, suspended, while another command drives a wrench; the
  // opening's time budget starts only once it runs.
  const auto turn = co_await state.wrench_lock->write();
  // The job gets its own copy of the request, because the request is read again afterwards to
  // build the reply and its outcome.
  auto job = [ax = state.ax, work = *request]() mutable {
    return ax->open_plugin_window(std::move(work));
  };
  auto joined = co_await state.blocking->run(std::move(job));
  // A failed join and a failed opening are told apart: only the first gets the "failed to join AX
  // task" prefix.
  if (!joined) co_return command_error(core::ErrorCode::kExecutionError, "failed to join AX task: " + joined.error());
  if (!*joined) co_return command_error(core::ErrorCode::kExecutionError, std::move(joined->error().text));
  nlohmann::json data = open_plugin_window_data(*request, *payload.device_locator, **joined);
  data["outcomes"] = nlohmann::json::array(
      {open_outcome(*request, **joined, asked, placed_here ? std::optional(placement) : std::nullopt)});
  co_return data;
}

boost::asio::awaitable<CommandResult> enforce_wrench_state_command(
    AppState state, core::payload::EnforceWrenchState payload) {
  const WrenchStateRequest request = build_wrench_state_request(payload);
  // Reading changes nothing and need not wait for a press in progress.
  core::AsyncRwLock::WriteGuard turn;
  // A query leaves the guard default-constructed and does not wait for the lock; only enforcing an
  // open state waits.
  if (request.desired_open) turn = co_await state.wrench_lock->write();
  // The request is captured by value so the job owns it on the blocking thread.
  auto job = [ax = state.ax, request] { return ax->query_or_enforce_wrench_state(request); };
  auto joined = co_await state.blocking->run(std::move(job));
  if (!joined) {
    co_return command_error(core::ErrorCode::kExecutionError,
                            "failed to join wrench state task: " + joined.error());
  }
  if (!*joined) co_return command_error(core::ErrorCode::kExecutionError, std::move(joined->error().text));
  co_return wrench_state_data(payload, **joined);
}

}  // namespace tessaframe::ipc::commands
