/*
 * Adapts the Accessibility operations to the core window controller. Each operation parses the
 * caller's id, builds a closure that captures only a pointer, references and plain values, runs it
 * on the blocking pool and awaits it. Two failure layers come back: the pool's join failure
 * becomes Internal, and the Accessibility error is mapped by `classify_ax_error`. Listing turns
 * the native windows into records whose ids come from their position. When the environment flag
 * allows it, the fixed mock pair replaces a failed or empty listing.
 */
#include "platform/ax/window_controller.hpp"

#include <cstdlib>
#include <type_traits>
#include <utility>

#include "log/log.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::ax {

namespace {

using core::WindowControllerError;
using core::WindowControllerErrorKind;

WindowControllerError not_found(std::string message) {
  return WindowControllerError{WindowControllerErrorKind::NotFound, std::move(message)};
}

// For example, `what` "focus" and error "x" give an Internal error with the text "failed to join
// AX focus task: x".
WindowControllerError join_failure(std::string_view what, const std::string& error) {
  return WindowControllerError{WindowControllerErrorKind::Internal,
                               "failed to join AX " + std::string(what) + " task: " + error};
}

// The outcome of an Accessibility call that returns nothing, once awaited on the pool.
std::expected<void, WindowControllerError> settle(
    const std::expected<AxResult<void>, std::string>& joined, std::string_view what) {
  // The outer expected is the pool's join and the inner one is the Accessibility result; the inner
  // exists only once the join succeeded, so the join is checked first.
  if (!joined) return std::unexpected(join_failure(what, joined.error()));
  if (!*joined) return std::unexpected(classify_ax_error(joined->error()));
  return {};
}

}  // namespace

std::expected<core::WindowId, WindowControllerError> parse_window_id(
    std::string_view window_id) {
  // A blank id is caught before decoding so that it gets its own message instead of the format
  // error.
  if (util::is_blank(window_id)) return std::unexpected(not_found("window_id is empty"));
  auto decoded = core::decode_window_id(window_id);
  if (!decoded) {
    return std::unexpected(not_found("invalid window_id format: " + std::string(window_id)));
  }
  return std::move(*decoded);
}

WindowControllerError classify_ax_error(AxError error) {
  // kFailed leaves this Internal default in place; only the two named kinds change it.
  auto kind = WindowControllerErrorKind::Internal;
  switch (error.kind) {
    case AxErrorKind::kPermissionDenied:
      kind = WindowControllerErrorKind::PermissionDenied;
      break;
    case AxErrorKind::kNotFound:
      kind = WindowControllerErrorKind::NotFound;
      break;
    case AxErrorKind::kFailed:
      break;
  }
  return WindowControllerError{kind, std::move(error.text)};
}

std::vector<core::WindowInfo> to_window_infos(const std::vector<AxWindowInfo>& windows) {
  std::vector<core::WindowInfo> out;
  out.reserve(windows.size());
  // The index is the position in the whole listing, not within one application, so two windows
  // with the same application and title still get different ids.
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto& w = windows[i];
    out.push_back(core::WindowInfo{
        .id = core::make_window_id(w.app_name, w.title, i),
        .app_name = w.app_name,
        .title = core::display_title(w.title),
        .x = w.x,
        .y = w.y,
        .width = w.width,
        .height = w.height,
        .visible = w.visible,
        .focused = w.focused,
    });
  }
  return out;
}

std::vector<core::WindowInfo> mock_windows() {
  return {
      core::WindowInfo{.id = "mock-window-1",
                       .app_name = "Ableton Live",
                       .title = "Session View",
                       .x = 80,
                       .y = 40,
                       .width = 1440,
                       .height = 900,
                       .visible = true,
                       .focused = true},
      core::WindowInfo{.id = "mock-window-2",
                       .app_name = "Max",
                       .title = "Max Console",
                       .x = 1600,
                       .y = 120,
                       .width = 900,
                       .height = 700,
                       .visible = true,
                       .focused = false},
  };
}

bool mock_windows_allowed() {
  // The variable is read on every call, so a change to it takes effect at the next listing. An
  // unset variable, or any other spelling such as "True" or "on", gives false.
  const char* raw = std::getenv(kAllowMockWindowsEnvVar);
  if (raw == nullptr) return false;
  const std::string_view value(raw);
  return value == "1" || value == "true" || value == "TRUE" || value == "yes" || value == "YES";
}

// Work handed to the pool captures only pointers, references and plain values:
// GCC 12 destroys a closure temporary inside a co_await expression twice, which
// is harmless only for trivially destructible captures. The captured objects
// live in this coroutine's frame, which stays suspended until the work is done.
MacOsWindowController::MacOsWindowController(std::shared_ptr<AxOperations> ops,
                                             core::BlockingPool& pool)
    : ops_(std::move(ops)), pool_(pool) {}

auto MacOsWindowController::list_windows() -> Result<std::vector<core::WindowInfo>> {
  const bool allow_mock = mock_windows_allowed();
  auto listed = co_await list_windows_via_ax();
  if (!listed) {
    // Without the flag, the Accessibility or join error reaches the caller unchanged.
    if (!allow_mock) co_return std::unexpected(std::move(listed.error()));
    TF_LOG(log::Level::Warn, kWindowControllerLogTarget,
           "window enumeration failed; falling back to mock windows",
           {"message", listed.error().message}, {"code", core::wire_name(listed.error().code())});
    co_return mock_windows();
  }
  // An empty listing is reported as NotFound, not as an empty success, unless mock windows are
  // allowed.
  if (listed->empty()) {
    if (!allow_mock) {
      co_return std::unexpected(not_found("no macOS windows discovered via Accessibility API"));
    }
    TF_LOG(log::Level::Warn, kWindowControllerLogTarget,
           "no windows returned from native AX; falling back to mock windows");
    co_return mock_windows();
  }
  co_return std::move(*listed);
}

auto MacOsWindowController::list_windows_via_ax() -> Result<std::vector<core::WindowInfo>> {
  AxOperations* const ops = ops_.get();
  // The closure holds only the raw pointer; the `ops_` of this controller keeps the object alive.
  const auto work = [ops] { return ops->list_windows_native(); };
  static_assert(std::is_trivially_destructible_v<decltype(work)>);
  auto joined = co_await pool_.run(work);
  if (!joined) co_return std::unexpected(join_failure("window enumeration", joined.error()));
  // These are the same two layers as in `settle`, but here the listing value is kept and
  // converted.
  if (!*joined) co_return std::unexpected(classify_ax_error(std::move(joined->error())));
  co_return to_window_infos(**joined);
}

auto MacOsWindowController::focus_window(std::string window_id,
                                         std::optional<std::uint32_t> ordinal) -> Result<void> {
  auto parsed = parse_window_id(window_id);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  const core::WindowId target = std::move(*parsed);
  AxOperations* const ops = ops_.get();
  // `target` is captured by reference; it lives in the coroutine frame, which stays suspended
  // until the pool has run the work.
  const auto work = [ops, &target, ordinal] {
    return ops->focus_window_by_app_title(target.app_name, target.title, ordinal);
  };
  static_assert(std::is_trivially_destructible_v<decltype(work)>);
  auto joined = co_await pool_.run(work);
  co_return settle(joined, "focus");
}

auto MacOsWindowController::set_window_visibility(std::string window_id, bool visible)
    -> Result<void> {
  auto parsed = parse_window_id(window_id);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  const core::WindowId target = std::move(*parsed);
  AxOperations* const ops = ops_.get();
  const auto work = [ops, &target, visible] {
    // No ordinal is passed here, unlike focus, which forwards the caller's.
    return ops->set_window_visibility_by_app_title_ordinal(target.app_name, target.title,
                                                           std::nullopt, visible);
  };
  static_assert(std::is_trivially_destructible_v<decltype(work)>);
  auto joined = co_await pool_.run(work);
  co_return settle(joined, "visibility");
}

auto MacOsWindowController::set_window_bounds(std::string window_id, double x, double y,
                                              double width, double height) -> Result<void> {
  auto parsed = parse_window_id(window_id);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  // The doubles are converted through `util::to_i32_saturating` before the closure is built, so it
  // captures plain integers.
  const auto ix = util::to_i32_saturating(x);
  const auto iy = util::to_i32_saturating(y);
  const auto iw = util::to_i32_saturating(width);
  const auto ih = util::to_i32_saturating(height);
  const core::WindowId target = std::move(*parsed);
  AxOperations* const ops = ops_.get();
  const auto work = [ops, &target, ix, iy, iw, ih] {
    return ops->set_window_bounds_by_app_title_ordinal(target.app_name, target.title, std::nullopt,
                                                       ix, iy, iw, ih);
  };
  static_assert(std::is_trivially_destructible_v<decltype(work)>);
  auto joined = co_await pool_.run(work);
  co_return settle(joined, "bounds");
}

}  // namespace tessaframe::platform::ax
