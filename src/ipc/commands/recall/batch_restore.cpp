#include "ipc/commands/recall/batch_restore.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/window_id.hpp"
#include "ipc/commands/recall/identity_keys.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::commands {
namespace {

std::string_view trimmed_key(const core::LayoutWindowState& window) {
  return window.plugin_instance_key ? util::trim(*window.plugin_instance_key) : std::string_view();
}

// The stored bounds as a rectangle in whole points, saturated.
platform::ax::Rect stored_rect(const core::LayoutWindowState& window) {
  return {util::to_i32_saturating(window.x), util::to_i32_saturating(window.y),
          util::to_i32_saturating(window.width), util::to_i32_saturating(window.height)};
}

nlohmann::json rect_json(const std::optional<platform::ax::Rect>& rect) {
  if (!rect) return nullptr;
  return {{"h", rect->height}, {"w", rect->width}, {"x", rect->x}, {"y", rect->y}};
}

}  // namespace

nlohmann::json outcome(std::string_view action, const std::string& title,
                       const std::optional<std::uint32_t>& ordinal,
                       const std::optional<platform::ax::Rect>& asked,
                       const std::optional<platform::ax::Rect>& applied,
                       const std::optional<platform::ax::Rect>& read,
                       const std::optional<std::string>& error) {
  return {{"action", action},
          {"bounds_applied", rect_json(applied)},
          {"bounds_asked", rect_json(asked)},
          {"bounds_read", rect_json(read)},
          {"error", core::or_null(error)},
          {"title", title},
          {"title_instance_ordinal", core::or_null(ordinal)}};
}

boost::asio::awaitable<std::expected<BatchRestoreResult, std::string>> restore_and_manage_batch(
    std::shared_ptr<platform::ax::AxOperations> ax, core::BlockingPool& pool,
    std::vector<core::LayoutWindowState> restore_list, std::vector<std::string> close_list,
    std::vector<core::LayoutWindowState> open_plan, BatchOptions options) {
  BatchRestoreResult result;

  // The jobs handed to the pool hold only pointers into this frame and are
  // trivially destructible (checked below): GCC 12 can destroy a temporary of
  // a co_await expression twice, which is harmless only for such types. The
  // pointers stay valid: this frame stays suspended, owned by the job's
  // completion, until the job has finished.

  // Instance keys the device is going to reopen. Compared trimmed on both
  // sides: a key stored with padding still names the same instance, and a
  // window both placed and reopened would be placed after its close.
  std::set<std::string, std::less<>> open_keys;
  for (const auto& window : open_plan) {
    if (const std::string_view key = trimmed_key(window); !key.empty()) open_keys.emplace(key);
  }

  for (const std::string& title : close_list) {
    if (options.preview) {
      // The close list comes from the listing, but a title listed twice is
      // closed twice: the second close finds what the first left.
      if (options.listing == nullptr || options.listing->close(title)) {
        ++result.closed_windows;
        result.outcomes.push_back(outcome("closed", title, std::nullopt));
      } else {
        result.failed_windows.push_back(
            {{"action", "close"}, {"error", "window_not_closed"}, {"title", title}});
        result.outcomes.push_back(outcome("failed", title, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt,
                                          std::string("window_not_closed")));
      }
      continue;
    }
    const auto close_job = [op = ax.get(), title = &title] {
      return op->close_live_window_by_title(*title);
    };
    static_assert(std::is_trivially_destructible_v<decltype(close_job)>);
    const auto closed = co_await pool.run(close_job);
    if (!closed) co_return std::unexpected("failed to join AX close task: " + closed.error());
    if (!*closed) {
      co_return std::unexpected("failed to close window '" + title + "': " + closed->error().text);
    }
    if (**closed) {
      ++result.closed_windows;
      result.outcomes.push_back(outcome("closed", title, std::nullopt));
    } else {
      result.failed_windows.push_back(
          {{"action", "close"}, {"error", "window_not_closed"}, {"title", title}});
      result.outcomes.push_back(outcome("failed", title, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::string("window_not_closed")));
    }
  }

  for (const auto& window : restore_list) {
    if (const std::string_view key = trimmed_key(window); !key.empty() && open_keys.contains(key)) {
      continue;
    }

    auto decoded = core::decode_window_id(window.window_id);
    std::string app = decoded ? std::move(decoded->app_name) : window.app_name;
    std::string title = decoded ? std::move(decoded->title) : window.title;
    if (util::is_blank(app)) {
      result.failed_windows.push_back(
          {{"action", "restore"}, {"error", "invalid_window_id"}, {"title", window.title}});
      result.outcomes.push_back(outcome("failed", window.title, window.title_instance_ordinal,
                                        std::nullopt, std::nullopt, std::nullopt,
                                        std::string("invalid_window_id")));
      continue;
    }

    // Only plug-in windows share titles; other windows are found by title alone.
    const std::optional<std::uint32_t> ordinal =
        is_plugin_window_title(window.title) ? window.title_instance_ordinal : std::nullopt;
    const platform::ax::Rect asked = stored_rect(window);
    // A stored 0 x 0 is a size that could not be read at capture: writing it
    // would shrink the window to 1 x 1, so only the position is applied, and
    // the rectangle kept reachable is the one the window has now.
    const bool size_unknown = window.width == 0 && window.height == 0;

    // A preview acts on the listing: the window the recall would find there,
    // or the error it would meet.
    const core::WindowInfo* listed = nullptr;
    std::optional<std::string> foretold_error;
    if (options.preview && options.listing != nullptr) {
      auto found = options.listing->find(app, title, ordinal);
      if (found) {
        listed = *found;
      } else {
        foretold_error = std::move(found.error());
      }
    }

    std::optional<platform::ax::Rect> frame;
    // A listed 0 x 0 is a size the listing could not read either.
    if (size_unknown && listed != nullptr && (listed->width != 0 || listed->height != 0)) {
      frame = platform::ax::Rect{
          util::to_i32_saturating(listed->x), util::to_i32_saturating(listed->y),
          util::to_i32_saturating(listed->width), util::to_i32_saturating(listed->height)};
    } else if (size_unknown && !options.preview) {
      const auto frame_job = [op = ax.get(), app = &app, title = &title, ordinal] {
        return op->window_frame_by_app_title_ordinal(*app, *title, ordinal);
      };
      static_assert(std::is_trivially_destructible_v<decltype(frame_job)>);
      const auto read = co_await pool.run(frame_job);
      if (!read) co_return std::unexpected("failed to join AX bounds task: " + read.error());
      // Not found here is not found for the move below, which says so.
      if (*read) frame = **read;
    }
    platform::ax::Rect tested = asked;
    if (size_unknown) {
      tested.width = frame ? frame->width : platform::ax::kReachableStripWidth;
      tested.height = frame ? frame->height : platform::ax::kReachableStripHeight;
    }
    // A window no display would show is placed where the user can reach it;
    // the layout keeps the stored bounds.
    platform::ax::Placement placement =
        platform::ax::place_reachable(options.displays, tested, title, options.preview);
    if (size_unknown) {
      // Only the position moves: the window keeps its size (unknown: 0 x 0).
      placement.applied.width = frame ? frame->width : 0;
      placement.applied.height = frame ? frame->height : 0;
      placement.relocated = placement.applied.x != asked.x || placement.applied.y != asked.y;
    }
    const std::int32_t x = placement.applied.x;
    const std::int32_t y = placement.applied.y;
    const std::int32_t width = placement.applied.width;
    const std::int32_t height = placement.applied.height;
    const std::string_view placed_action = placement.relocated ? "relocated" : "placed";
    const std::string_view done_action = window.visible ? placed_action : "hidden";

    std::optional<std::string> bounds_error;
    std::optional<std::string> visibility_error;
    std::optional<platform::ax::Rect> bounds_read;
    if (options.preview) {
      bounds_error = foretold_error;
      visibility_error = foretold_error;
      if (listed != nullptr) options.listing->place(listed, x, y, width, height);
    } else {
      // Bounds go first: placing a window un-minimizes it, so a window that
      // the layout hides must be hidden after it was placed, or it would end
      // up shown while the reply counts it as applied.
      const auto bounds_job = [op = ax.get(), app = &app, title = &title, ordinal, x, y, width,
                               height, size_unknown]() -> platform::ax::AxResult<std::optional<platform::ax::Rect>> {
        if (size_unknown) {
          auto moved = op->set_window_position_by_app_title_ordinal(*app, *title, ordinal, x, y);
          if (!moved) return std::unexpected(std::move(moved.error()));
          return std::optional<platform::ax::Rect>{};
        }
        return op->place_window_by_app_title_ordinal(*app, *title, ordinal, x, y, width, height);
      };
      static_assert(std::is_trivially_destructible_v<decltype(bounds_job)>);
      const auto bounds = co_await pool.run(bounds_job);
      if (!bounds) co_return std::unexpected("failed to join AX bounds task: " + bounds.error());
      // Visibility is set even when the bounds failed: a window that could not
      // be placed may still be shown or hidden.
      const auto visibility_job = [op = ax.get(), app = &app, title = &title, ordinal,
                                   visible = window.visible] {
        return op->set_window_visibility_by_app_title_ordinal(*app, *title, ordinal, visible);
      };
      static_assert(std::is_trivially_destructible_v<decltype(visibility_job)>);
      const auto visibility = co_await pool.run(visibility_job);
      if (!visibility) {
        co_return std::unexpected("failed to join AX visibility task: " + visibility.error());
      }
      if (*bounds) {
        bounds_read = **bounds;
      } else {
        bounds_error = std::move(bounds->error().text);
      }
      if (!*visibility) visibility_error = std::move(visibility->error().text);
    }

    if (!bounds_error && !visibility_error) {
      ++result.applied_windows;
      result.outcomes.push_back(
          outcome(done_action, title, ordinal, asked, placement.applied, bounds_read));
      continue;
    }
    std::string error;
    if (bounds_error) error = "set_window_bounds: " + *bounds_error;
    if (visibility_error) {
      if (!error.empty()) error += "; ";
      error += "set_window_visibility: " + *visibility_error;
    }
    result.failed_windows.push_back(
        {{"action", "restore"},
         {"app", app},
         {"error", error},
         {"plugin_instance_key", core::or_null(window.plugin_instance_key)},
         {"title", title},
         {"title_instance_ordinal", core::or_null(window.title_instance_ordinal)}});
    result.outcomes.push_back(
        outcome("failed", title, ordinal, asked, placement.applied, bounds_read, error));
  }

  for (const auto& window : open_plan) {
    result.failed_windows.push_back(
        {{"action", "open"},
         {"device_locator", core::or_null(window.device_locator)},
         {"error", "deferred_to_bridge"},
         {"plugin_instance_key", core::or_null(window.plugin_instance_key)},
         {"title", window.title},
         {"title_instance_ordinal", core::or_null(window.title_instance_ordinal)}});
    result.outcomes.push_back(
        outcome("needs_opening", window.title, window.title_instance_ordinal, stored_rect(window)));
  }
  co_return result;
}

}  // namespace tessaframe::ipc::commands
