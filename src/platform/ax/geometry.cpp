#include "platform/ax/geometry.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/music_app.hpp"
#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/press.hpp"
#include "platform/ax/stall_guard.hpp"
#include "util/numbers.hpp"

namespace tessaframe::platform::ax {

namespace {

using namespace std::chrono_literals;

// How long a close the application did not answer may take to show: as long
// as a window opening is waited for at most (1,200 ms), polled every 100 ms.
constexpr int kCloseConfirmPolls = 12;
constexpr auto kCloseConfirmPoll = 100ms;

void restore_if_minimized(ax::Api& api, ax::Ref window) {
  // A minimized window takes no bounds; un-minimize first, best effort.
  if (attribute_bool(api, window) == std::optional<bool>(true)) {
    if (set_window_bool_attr(api, window, ax::attr::kMinimized, false)) {
      const ax::Ref restoring[] = {window};
      wait_until_restored(api, restoring);
    }
  }
}

// Up to four rounds of size, pause, position twice, read back. True as soon as
// the window reports the target within the strict tolerance.
bool write_bounds_with_retries(ax::Api& api, ax::Ref window, const Bounds& t, AttemptLog& log) {
  for (int attempt = 1; attempt <= kBoundsAttempts; ++attempt) {
    write_size_stage(api, window, t, log);
    // The size change settles asynchronously; moving too early gets the
    // move clamped against the old size.
    if (t.size) api.sleep_for(kAfterSizeWrite);
    write_position_stage(api, window, t, log);
    // Position first, then size. A target without a size never looks at the
    // size: reading it would be a round trip to the application for nothing.
    const auto position = position_of(api, window);
    const auto size = t.size ? size_of(api, window) : std::nullopt;
    log.last_position = position;
    log.last_size = size;
    if (within(position, size, t, kStrictTolerance)) return true;
    if (attempt < kBoundsAttempts) api.sleep_for(kBetweenAttempts);
  }
  return false;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += "; ";
    out += items[i];
  }
  return out;
}

AxError window_not_found(std::string_view title) {
  return AxError::not_found("window not found: " + std::string(title));
}

// The window named by title (and ordinal) in the named application.
AxResult<ax::CfOwned> find_target_window(ax::Api& api, std::string_view app_name,
                                         std::string_view title,
                                         std::optional<std::uint32_t> ordinal) {
  if (auto gate = ensure_ax_permission(api); !gate) return std::unexpected(std::move(gate.error()));
  auto app = app_element_by_name(api, app_name);
  if (!app) return std::unexpected(std::move(app.error()));
  ax::CfOwned window = ordinal ? find_window_for_title_ordinal(api, app->get(), title, *ordinal)
                               : find_window_for_title(api, app->get(), title);
  if (!window) return std::unexpected(window_not_found(title));
  return window;
}

std::string format_target_size(const std::optional<ax::Size>& size) {
  if (!size) return "(unchanged)";
  return "(" + format_target_number(size->width) + "," + format_target_number(size->height) + ")";
}


// Writes `t` to the window found by application, title and ordinal, and
// explains a failure with everything that was tried.
AxResult<void> place_window(ax::Api& api, std::string_view app_name, std::string_view title,
                            std::optional<std::uint32_t> ordinal, const Bounds& t,
                            std::optional<Rect>* read_back) {
  auto found = find_target_window(api, app_name, title, ordinal);
  if (!found) return std::unexpected(std::move(found.error()));
  const ax::Ref window = found->get();
  restore_if_minimized(api, window);

  AttemptLog log;
  if (write_bounds_with_retries(api, window, t, log)) {
    // A move by position only never read the size; the report needs it.
    if (read_back != nullptr) {
      *read_back = as_rect(log.last_position, t.size ? log.last_size : size_of(api, window));
    }
    return {};
  }

  const auto pos = position_of(api, window);
  const auto size = size_of(api, window);
  if (read_back != nullptr) *read_back = as_rect(pos, size);
  return std::unexpected(bounds_failure(t, log, pos, size));
}

}  // namespace

bool wait_until_restored(ax::Api& api, std::span<const ax::Ref> windows) {
  std::vector<ax::Ref> left(windows.begin(), windows.end());
  const auto deadline = api.now() + kRestoreWait;
  for (;;) {
    std::erase_if(left, [&](ax::Ref w) { return attribute_bool(api, w) != std::optional<bool>(true); });
    if (left.empty()) return true;
    if (api.now() >= deadline) break;
    api.sleep_for(kRestorePoll);
  }
  TF_LOG(log::Level::Debug, kAxLogTarget,
         "[ax_bounds] a window still reads minimized after the restore wait; writing its bounds "
         "anyway",
         {"windows", left.size()}, {"wait_ms", static_cast<std::int64_t>(kRestoreWait.count())});
  return false;
}

void write_size_stage(ax::Api& api, ax::Ref window, const Bounds& t, AttemptLog& log) {
  if (!t.size) return;
  if (auto r = set_window_size(api, window, t.size->width, t.size->height)) {
    log.size_written = true;
  } else {
    log.size_errors.push_back(std::move(r.error().text));
  }
}

void write_position_stage(ax::Api& api, ax::Ref window, const Bounds& t, AttemptLog& log) {
  // The first move may be clamped to the screen for the window's previous
  // size; the second lands where asked.
  for (int i = 0; i < 2; ++i) {
    if (auto r = set_window_position(api, window, t.x, t.y)) {
      log.position_written = true;
    } else {
      log.position_errors.push_back(std::move(r.error().text));
    }
  }
}

AxError bounds_failure(const Bounds& t, const AttemptLog& log, const std::optional<ax::Point>& pos,
                       const std::optional<ax::Size>& size) {
  if (!log.size_written && !log.position_written) {
    return AxError::failed("set_window_bounds failed; position_errors=[" +
                           join(log.position_errors) + "] size_errors=[" + join(log.size_errors) +
                           "]");
  }
  if (!log.position_written) {
    return AxError::failed("AXPosition failed (size may have applied): " +
                           join(log.position_errors) + "; current_pos=" + format_debug_point(pos) +
                           " current_size=" + format_debug_size(size));
  }
  return AxError::failed(
      "set_window_bounds verification failed target_pos=(" + format_target_number(t.x) + "," +
      format_target_number(t.y) + ") target_size=" + format_target_size(t.size) +
      " current_pos=" + format_debug_point(pos) + " current_size=" + format_debug_size(size) +
      " position_errors=[" + join(log.position_errors) + "] size_errors=[" +
      join(log.size_errors) + "]");
}

std::optional<Rect> as_rect(const std::optional<ax::Point>& p, const std::optional<ax::Size>& s) {
  if (!p || !s) return std::nullopt;
  return Rect{util::to_i32_saturating(p->x), util::to_i32_saturating(p->y),
              util::to_i32_saturating(s->width), util::to_i32_saturating(s->height)};
}

bool size_unknown(double width, double height) {
  return (width == 0 && height == 0) || width < 0 || height < 0;
}

Bounds target_bounds(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  return Bounds{static_cast<double>(x), static_cast<double>(y),
                ax::Size{static_cast<double>(std::max(width, 1)),
                         static_cast<double>(std::max(height, 1))}};
}

bool within(const std::optional<ax::Point>& p, const std::optional<ax::Size>& s, const Bounds& t,
            double tolerance) {
  // Written as "<=" so that a NaN read back never counts as close enough.
  const bool position_ok =
      p && std::abs(p->x - t.x) <= tolerance && std::abs(p->y - t.y) <= tolerance;
  if (!position_ok || !t.size) return position_ok;
  return s && std::abs(s->width - t.size->width) <= tolerance &&
         std::abs(s->height - t.size->height) <= tolerance;
}

// --- number forms ---

std::string format_target_number(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

std::string format_debug_number(double value) {
  // Plain decimals in the range people read as numbers; shortest round-trip
  // digits either way. Unqualified to_chars would pick "1e+05" for 100000.
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value,
                               plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string out(buf, r.ptr);
  if (std::isfinite(value) && out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string format_debug_point(const std::optional<ax::Point>& point) {
  if (!point) return "None";
  return "CGPoint { x: " + format_debug_number(point->x) + ", y: " + format_debug_number(point->y) +
         " }";
}

std::string format_debug_size(const std::optional<ax::Size>& size) {
  if (!size) return "None";
  return "CGSize { width: " + format_debug_number(size->width) +
         ", height: " + format_debug_number(size->height) + " }";
}

// --- single writes ---

AxResult<void> set_window_position(ax::Api& api, ax::Ref window, double x, double y) {
  const ax::CfOwned value = api.create_point_value(ax::Point{x, y});
  if (!value) return std::unexpected(AxError::failed("AXValueCreate(position) failed"));
  const ax::Error code = api.set_attribute_value(window, ax::attr::kPosition, value.get());
  if (code != ax::kSuccess) {
    return std::unexpected(
        AxError::failed("AXPosition set failed with code " + std::to_string(code)));
  }
  return {};
}

AxResult<void> set_window_size(ax::Api& api, ax::Ref window, double width, double height) {
  const ax::CfOwned value = api.create_size_value(ax::Size{width, height});
  if (!value) return std::unexpected(AxError::failed("AXValueCreate(size) failed"));
  const ax::Error code = api.set_attribute_value(window, ax::attr::kSize, value.get());
  if (code != ax::kSuccess) {
    return std::unexpected(AxError::failed("AXSize set failed with code " + std::to_string(code)));
  }
  return {};
}

AxResult<void> set_window_bool_attr(ax::Api& api, ax::Ref element, std::string_view attribute,
                                    bool value) {
  const ax::Ref boolean = value ? api.boolean_true() : api.boolean_false();
  const ax::Error code = api.set_attribute_value(element, attribute, boolean);
  if (code != ax::kSuccess) {
    return std::unexpected(AxError::failed(std::string(attribute) + " set failed with code " +
                                           std::to_string(code)));
  }
  return {};
}

AxResult<void> set_app_frontmost(ax::Api& api, ax::Ref app) {
  return set_window_bool_attr(api, app, ax::attr::kFrontmost, true);
}

// --- operations by application and title ---

AxResult<void> set_window_bounds_by_app_title_ordinal(ax::Api& system, std::string_view app_name,
                                                     std::string_view title,
                                                     std::optional<std::uint32_t> ordinal,
                                                     std::int32_t x, std::int32_t y,
                                                     std::int32_t width, std::int32_t height,
                                                     std::optional<Rect>* read_back) {
  StallGuard api(system);
  return place_window(api, app_name, title, ordinal, target_bounds(x, y, width, height), read_back);
}

AxResult<void> set_window_position_by_app_title_ordinal(ax::Api& system,
                                                       std::string_view app_name,
                                                       std::string_view title,
                                                       std::optional<std::uint32_t> ordinal,
                                                       std::int32_t x, std::int32_t y,
                                                       std::optional<Rect>* read_back) {
  StallGuard api(system);
  return place_window(api, app_name, title, ordinal,
                      Bounds{static_cast<double>(x), static_cast<double>(y), std::nullopt},
                      read_back);
}

AxResult<void> set_window_visibility_by_app_title_ordinal(ax::Api& system,
                                                         std::string_view app_name,
                                                         std::string_view title,
                                                         std::optional<std::uint32_t> ordinal,
                                                         bool visible) {
  StallGuard guard(system);
  ax::Api& api = guard;
  auto found = find_target_window(api, app_name, title, ordinal);
  if (!found) return std::unexpected(std::move(found.error()));
  const auto minimized = attribute_bool(api, found->get());
  // Unknown state: leave the window as it is rather than guess.
  if (!minimized || *minimized == !visible) return {};
  return set_window_bool_attr(api, found->get(), ax::attr::kMinimized, !visible);
}

AxResult<void> focus_window_by_app_title(ax::Api& system, std::string_view app_name,
                                         std::string_view title,
                                         std::optional<std::uint32_t> ordinal) {
  StallGuard guard(system);
  ax::Api& api = guard;
  if (auto gate = ensure_ax_permission(api); !gate) return std::unexpected(std::move(gate.error()));
  auto app = app_element_by_name(api, app_name);
  if (!app) return std::unexpected(std::move(app.error()));
  const ax::CfOwned window = ordinal ? find_window_for_title_ordinal(api, app->get(), title, *ordinal)
                                     : find_window_for_title(api, app->get(), title);
  if (!window) return std::unexpected(window_not_found(title));
  // Each step helps on its own; a refusal of one does not undo the others.
  (void)set_app_frontmost(api, app->get());
  (void)set_window_bool_attr(api, window.get(), ax::attr::kMain, true);
  (void)api.perform_action(window.get(), ax::action::kRaise);
  return {};
}

bool apply_bounds_if_requested(ax::Api& api, ax::Ref window, std::optional<std::int32_t> x,
                               std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                               std::optional<std::int32_t> height, std::optional<Rect>* read_back) {
  if (!x || !y || !width || !height) return false;
  // A size nobody could read: writing it would collapse the window to 1 x 1,
  // so only the position is written, as recall does.
  Bounds t = target_bounds(*x, *y, *width, *height);
  if (size_unknown(*width, *height)) t.size.reset();
  restore_if_minimized(api, window);
  AttemptLog log;
  const bool verified = write_bounds_with_retries(api, window, t, log);
  std::optional<ax::Point> position = log.last_position;
  std::optional<ax::Size> size = log.last_size;
  if (!verified) {
    position = position_of(api, window);
    size = t.size ? size_of(api, window) : std::nullopt;
  }
  // A position-only move never reads the size; the reply's rectangle needs it.
  if (read_back != nullptr) {
    if (!t.size && position) size = size_of(api, window);
    *read_back = as_rect(position, size);
  }
  if (verified) return true;
  // A freshly opened window may settle a few points off; close enough counts.
  return within(position, size, t, kLenientTolerance);
}

AxResult<std::optional<Rect>> window_frame_by_app_title_ordinal(ax::Api& system,
                                                                std::string_view app_name,
                                                                std::string_view title,
                                                                std::optional<std::uint32_t> ordinal) {
  StallGuard api(system);
  auto found = find_target_window(api, app_name, title, ordinal);
  if (!found) return std::unexpected(std::move(found.error()));
  const auto position = position_of(api, found->get());
  const auto frame = as_rect(position, position ? size_of(api, found->get()) : std::nullopt);
  // 0 x 0 is what an unreadable size looks like in a listing: not a size.
  if (frame && frame->width == 0 && frame->height == 0) return std::optional<Rect>{};
  return frame;
}

// After a close press the application did not answer in time: whether the
// window leaves the application's list within the wait. Read, never pressed
// again: a second press would close the next window of the same title. A
// list that cannot be read says nothing either way.
bool window_went(ax::Api& api, ax::Ref app, ax::Ref window) {
  for (int poll = 0;; ++poll) {
    const ax::Copied listed = api.copy_attribute_value(app, ax::attr::kWindows);
    if (listed.error != ax::kSuccess || !listed.value ||
        api.type_id(listed.value.get()) != api.array_type_id()) {
      return false;
    }
    bool present = false;
    for (std::int64_t i = 0; i < api.array_count(listed.value.get()); ++i) {
      if (api.equal(api.array_value_at(listed.value.get(), i), window)) present = true;
    }
    if (!present) return true;
    if (poll == kCloseConfirmPolls) return false;
    api.sleep_for(kCloseConfirmPoll);
  }
}

// A close control answered kAXErrorCannotComplete has been pressed, not
// confirmed: the window may be closing. Pressing another close control (or
// this one again) could close the next window or answer its dialog.
// Presses the first descendant (at most 8 levels down) whose subrole is
// "AXCloseButton" and that does not refuse the press: its answer, or none
// when no such control took the press.
std::optional<PressAnswer> press_close_descendant(ax::Api& api, ax::Ref element, int depth);

AxResult<bool> close_live_window_by_title(ax::Api& system, std::string_view title) {
  StallGuard guard(system);
  ax::Api& api = guard;
  if (auto gate = ensure_ax_permission(api); !gate) return std::unexpected(std::move(gate.error()));
  auto app = app_element_by_name(api, core::kLiveLookupName);
  if (!app) return std::unexpected(std::move(app.error()));
  const ax::CfOwned window = find_window_for_title(api, app->get(), title);
  if (!window) return false;
  return close_window(api, app->get(), window.get());
}

bool close_window(ax::Api& api, ax::Ref app, ax::Ref window) {
  const ax::CfOwned close = attribute_ax_element(api, window, ax::attr::kCloseButton);
  if (close) {
    switch (press(api, close.get())) {
      case PressAnswer::kPressed:
        return true;
      case PressAnswer::kUnconfirmed:
        // Reported closed only once it is gone: a window still closing
        // would be found, and its close pressed, by the next close of the
        // same title, and the window after it would stay open.
        TF_LOG(log::Level::Debug, kAxLogTarget,
               "[ax_close] AXPress on a close control was not answered in time; reading "
               "whether the window goes");
        return window_went(api, app, window);
      case PressAnswer::kRefused:
        break;
    }
  }
  // The same rule for a close control found among the window's children.
  const std::optional<PressAnswer> answer = press_close_descendant(api, window, 0);
  if (!answer) return false;
  if (*answer == PressAnswer::kUnconfirmed) return window_went(api, app, window);
  return true;
}

std::optional<PressAnswer> press_close_descendant(ax::Api& api, ax::Ref element, int depth) {
  constexpr int kMaxDepth = 8;
  if (depth > kMaxDepth) return std::nullopt;
  for (const ax::CfOwned& child : attribute_ax_elements(api, element, ax::attr::kChildren)) {
    if (attribute_string(api, child.get(), ax::attr::kSubrole) == ax::role::kCloseButton) {
      const PressAnswer answer = press(api, child.get());
      if (answer == PressAnswer::kUnconfirmed) {
        TF_LOG(log::Level::Debug, kAxLogTarget,
               "[ax_close] AXPress on a close control was not answered in time; counted as "
               "pressed");
      }
      if (answer != PressAnswer::kRefused) return answer;
    }
    if (auto answer = press_close_descendant(api, child.get(), depth + 1)) return answer;
  }
  return std::nullopt;
}

bool click_close_button_recursive(ax::Api& api, ax::Ref element, int depth) {
  return press_close_descendant(api, element, depth).has_value();
}

}  // namespace tessaframe::platform::ax
