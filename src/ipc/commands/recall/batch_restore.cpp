#include "ipc/commands/recall/batch_restore.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/window_id.hpp"
#include "ipc/commands/recall/identity_keys.hpp"
#include "platform/ax/geometry.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::commands {
namespace {

std::string_view trimmed_key(const core::LayoutWindowState& window) {
  return window.plugin_instance_key ? util::trim(*window.plugin_instance_key) : std::string_view();
}

nlohmann::json rect_json(const std::optional<platform::ax::Rect>& rect) {
  if (!rect) return nullptr;
  return {{"h", rect->height}, {"w", rect->width}, {"x", rect->x}, {"y", rect->y}};
}

}  // namespace

platform::ax::Rect stored_rect(const core::LayoutWindowState& window) {
  return {util::to_i32_saturating(window.x), util::to_i32_saturating(window.y),
          util::to_i32_saturating(window.width), util::to_i32_saturating(window.height)};
}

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

namespace {

// One restore-list window the batch places, as the layout names it.
struct RestoreStep {
  const core::LayoutWindowState* window = nullptr;
  std::string app;
  std::string title;
  std::optional<std::uint32_t> ordinal{};
  platform::ax::Rect asked{};
  // Where the window goes before the off-screen rule: the stored bounds, or
  // where its display went.
  platform::ax::Rect target{};
  // A stored 0 x 0 is a size that could not be read at capture, and a
  // negative width or height no window has: writing either would shrink the
  // window to 1 x 1, so only the position is applied, and the rectangle kept
  // reachable is the one the window has now.
  bool size_unknown = false;
};

// The step for the restore-list window at `index`; none for a window id
// without an application (record_invalid says so).
std::optional<RestoreStep> prepare_step(const core::LayoutWindowState& window, std::size_t index,
                                        const BatchOptions& options) {
  auto decoded = core::decode_window_id(window.window_id);
  RestoreStep step{.window = &window,
                   .app = decoded ? std::move(decoded->app_name) : window.app_name,
                   .title = decoded ? std::move(decoded->title) : window.title};
  if (util::is_blank(step.app)) return std::nullopt;
  // Only plug-in windows share titles; other windows are found by title alone.
  step.ordinal =
      is_plugin_window_title(window.title) ? window.title_instance_ordinal : std::nullopt;
  step.asked = stored_rect(window);
  step.target = step.asked;
  if (options.targets != nullptr && index < options.targets->size()) {
    step.target = (*options.targets)[index];
  }
  step.size_unknown = platform::ax::size_unknown(window.width, window.height);
  return step;
}

void record_invalid(BatchRestoreResult& result, const core::LayoutWindowState& window) {
  result.failed_windows.push_back(
      {{"action", "restore"}, {"error", "invalid_window_id"}, {"title", window.title}});
  result.outcomes.push_back(outcome("failed", window.title, window.title_instance_ordinal,
                                    std::nullopt, std::nullopt, std::nullopt,
                                    std::string("invalid_window_id")));
}

// Where the step's window goes: its target, or the nearest display when no
// display would show it. `frame` is the window's current frame (for a size
// that was never stored).
platform::ax::Placement placement_for(const RestoreStep& step,
                                      const std::optional<platform::ax::Rect>& frame,
                                      const BatchOptions& options) {
  platform::ax::Rect tested = step.target;
  if (step.size_unknown) {
    tested.width = frame ? frame->width : platform::ax::kReachableStripWidth;
    tested.height = frame ? frame->height : platform::ax::kReachableStripHeight;
  }
  // A window no display would show is placed where the user can reach it;
  // the layout keeps the stored bounds.
  platform::ax::Placement placement =
      platform::ax::place_reachable(options.displays, tested, step.title, options.preview);
  if (step.size_unknown) {
    // Only the position moves: the window keeps its size (unknown: 0 x 0).
    placement.applied.width = frame ? frame->width : 0;
    placement.applied.height = frame ? frame->height : 0;
    placement.relocated =
        placement.applied.x != step.asked.x || placement.applied.y != step.asked.y;
  } else {
    // Moved with its display, or by the off-screen rule: either way not where
    // the layout stored it.
    placement.relocated = placement.applied != step.asked;
  }
  return placement;
}

// The outcome (and, for a failure, the failed-window entry) of one placed step.
void record_restore(BatchRestoreResult& result, const RestoreStep& step,
                    const platform::ax::Placement& placement,
                    const std::optional<std::string>& bounds_error,
                    const std::optional<std::string>& visibility_error,
                    const std::optional<platform::ax::Rect>& bounds_read) {
  const core::LayoutWindowState& window = *step.window;
  if (!bounds_error && !visibility_error) {
    const std::string_view placed_action = placement.relocated ? "relocated" : "placed";
    ++result.applied_windows;
    result.outcomes.push_back(outcome(window.visible ? placed_action : "hidden", step.title,
                                      step.ordinal, step.asked, placement.applied, bounds_read));
    return;
  }
  std::string error;
  if (bounds_error) error = "set_window_bounds: " + *bounds_error;
  if (visibility_error) {
    if (!error.empty()) error += "; ";
    error += "set_window_visibility: " + *visibility_error;
  }
  result.failed_windows.push_back(
      {{"action", "restore"},
       {"app", step.app},
       {"error", error},
       {"plugin_instance_key", core::or_null(window.plugin_instance_key)},
       {"title", step.title},
       {"title_instance_ordinal", core::or_null(window.title_instance_ordinal)}});
  result.outcomes.push_back(
      outcome("failed", step.title, step.ordinal, step.asked, placement.applied, bounds_read, error));
}

void record_close(BatchRestoreResult& result, const std::string& title, bool closed) {
  if (closed) {
    ++result.closed_windows;
    result.outcomes.push_back(outcome("closed", title, std::nullopt));
    return;
  }
  result.failed_windows.push_back(
      {{"action", "close"}, {"error", "window_not_closed"}, {"title", title}});
  result.outcomes.push_back(outcome("failed", title, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::string("window_not_closed")));
}

void record_open_plan(BatchRestoreResult& result,
                      const std::vector<core::LayoutWindowState>& open_plan) {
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
}

// Instance keys the device is going to reopen. Compared trimmed on both
// sides: a key stored with padding still names the same instance, and a
// window both placed and reopened would be placed after its close.
std::set<std::string, std::less<>> reopened_keys(
    const std::vector<core::LayoutWindowState>& open_plan) {
  std::set<std::string, std::less<>> keys;
  for (const auto& window : open_plan) {
    if (const std::string_view key = trimmed_key(window); !key.empty()) keys.emplace(key);
  }
  return keys;
}

bool reopened(const core::LayoutWindowState& window,
              const std::set<std::string, std::less<>>& open_keys) {
  const std::string_view key = trimmed_key(window);
  return !key.empty() && open_keys.contains(key);
}

// The fast strategy: one pool job per phase (the closes, then for each round
// the frames it needs and its placements), each answering what the written
// routine's jobs would, in the same order. A round ends before a window that
// may be one the round already places: placing one window twice must happen
// in order, and its second placement may depend on its size after the first.
// Lives in the batch's frame; its coroutines take references only, and its
// jobs are trivially destructible (see restore_and_manage_batch).
class FastBatch {
 public:
  FastBatch(platform::ax::AxOperations& op, core::BlockingPool& pool, const BatchOptions& options,
            BatchRestoreResult& result)
      : op_(op), pool_(pool), options_(options), result_(result) {}

  // Empty, or the error that stops the batch.
  boost::asio::awaitable<std::optional<std::string>> close(const std::vector<std::string>& titles) {
    if (titles.empty()) co_return std::nullopt;
    const auto close_job = [op = &op_, titles = &titles] {
      return op->close_live_windows_by_title(*titles);
    };
    static_assert(std::is_trivially_destructible_v<decltype(close_job)>);
    const auto closed = co_await pool_.run(close_job);
    if (!closed) co_return "failed to join AX close task: " + closed.error();
    for (std::size_t i = 0; i < closed->size() && i < titles.size(); ++i) {
      const auto& one = (*closed)[i];
      if (!one) co_return "failed to close window '" + titles[i] + "': " + one.error().text;
      record_close(result_, titles[i], *one);
    }
    co_return std::nullopt;
  }

  boost::asio::awaitable<std::optional<std::string>> place(
      const std::vector<core::LayoutWindowState>& restore_list,
      const std::set<std::string, std::less<>>& open_keys) {
    for (std::size_t index = 0; index < restore_list.size(); ++index) {
      const core::LayoutWindowState& window = restore_list[index];
      if (reopened(window, open_keys)) continue;
      std::optional<RestoreStep> step = prepare_step(window, index, options_);
      // The rounds before a window are placed before it is recorded, so that
      // the outcomes keep the list's order.
      if (!step || round_titles_.contains(window_title_key(step->title))) {
        if (auto failed = co_await flush()) co_return failed;
      }
      if (!step) {
        record_invalid(result_, window);
        continue;
      }
      round_titles_.insert(window_title_key(step->title));
      round_.push_back(std::move(*step));
    }
    co_return co_await flush();
  }

 private:
  // Titles that could name the same window: the lookups fall back to a
  // case-insensitive, trimmed match, and "Untitled" finds a window without
  // a title.
  static std::string window_title_key(std::string_view title) {
    std::string key = util::ascii_lower(util::trim(title));
    return key == "untitled" ? std::string() : key;
  }

  boost::asio::awaitable<std::optional<std::string>> flush() {
    if (round_.empty()) co_return std::nullopt;
    // The frames of windows whose size was never stored: what the off-screen
    // rule tests them at.
    frame_keys_.clear();
    for (const RestoreStep& step : round_) {
      if (step.size_unknown) frame_keys_.push_back({step.app, step.title, step.ordinal});
    }
    frames_.clear();
    if (!frame_keys_.empty()) {
      const auto frame_job = [op = &op_, keys = &frame_keys_] { return op->window_frames(*keys); };
      static_assert(std::is_trivially_destructible_v<decltype(frame_job)>);
      auto read = co_await pool_.run(frame_job);
      if (!read) co_return "failed to join AX bounds task: " + read.error();
      frames_ = std::move(*read);
    }
    placements_.clear();
    planned_.clear();
    std::size_t next_frame = 0;
    for (const RestoreStep& step : round_) {
      std::optional<platform::ax::Rect> frame;
      if (step.size_unknown && next_frame < frames_.size()) {
        // Not found here is not found for the move, which says so.
        if (const auto& read = frames_[next_frame++]; read) frame = *read;
      }
      planned_.push_back(placement_for(step, frame, options_));
      const platform::ax::Rect& to = planned_.back().applied;
      placements_.push_back({.window = {step.app, step.title, step.ordinal},
                             .x = to.x,
                             .y = to.y,
                             .width = to.width,
                             .height = to.height,
                             .position_only = step.size_unknown,
                             .visible = step.window->visible});
    }
    const auto place_job = [op = &op_, list = &placements_] { return op->place_windows(*list); };
    static_assert(std::is_trivially_destructible_v<decltype(place_job)>);
    const auto placed = co_await pool_.run(place_job);
    if (!placed) co_return "failed to join AX bounds task: " + placed.error();
    for (std::size_t i = 0; i < round_.size(); ++i) {
      std::optional<std::string> bounds_error;
      std::optional<std::string> visibility_error;
      std::optional<platform::ax::Rect> bounds_read;
      if (i < placed->size()) {
        const platform::ax::PlacementResult& r = (*placed)[i];
        if (r.bounds) {
          bounds_read = *r.bounds;
        } else {
          bounds_error = r.bounds.error().text;
        }
        if (!r.visibility) visibility_error = r.visibility.error().text;
      } else {
        bounds_error = "no answer for this window";
      }
      record_restore(result_, round_[i], planned_[i], bounds_error, visibility_error, bounds_read);
    }
    round_.clear();
    round_titles_.clear();
    co_return std::nullopt;
  }

  platform::ax::AxOperations& op_;
  core::BlockingPool& pool_;
  const BatchOptions& options_;
  BatchRestoreResult& result_;
  std::vector<RestoreStep> round_;
  std::set<std::string, std::less<>> round_titles_;
  std::vector<platform::ax::WindowKey> frame_keys_;
  std::vector<platform::ax::AxResult<std::optional<platform::ax::Rect>>> frames_;
  std::vector<platform::ax::WindowPlacement> placements_;
  std::vector<platform::ax::Placement> planned_;
};

}  // namespace

boost::asio::awaitable<std::expected<BatchRestoreResult, std::string>> restore_and_manage_batch(
    std::shared_ptr<platform::ax::AxOperations> ax, core::BlockingPool& pool,
    std::vector<core::LayoutWindowState> restore_list, std::vector<std::string> close_list,
    std::vector<core::LayoutWindowState> open_plan, BatchOptions options) {
  BatchRestoreResult result;
  const auto open_keys = reopened_keys(open_plan);

  if (!options.preview && options.strategy == core::RecallStrategy::Fast) {
    FastBatch batch(*ax, pool, options, result);
    if (auto failed = co_await batch.close(close_list)) co_return std::unexpected(std::move(*failed));
    if (auto failed = co_await batch.place(restore_list, open_keys)) {
      co_return std::unexpected(std::move(*failed));
    }
    record_open_plan(result, open_plan);
    co_return result;
  }

  // The jobs handed to the pool hold only pointers into this frame and are
  // trivially destructible (checked below): GCC 12 can destroy a temporary of
  // a co_await expression twice, which is harmless only for such types. The
  // pointers stay valid: this frame stays suspended, owned by the job's
  // completion, until the job has finished.

  for (const std::string& title : close_list) {
    if (options.preview) {
      // The close list comes from the listing, but a title listed twice is
      // closed twice: the second close finds what the first left.
      record_close(result, title, options.listing == nullptr || options.listing->close(title));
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
    record_close(result, title, **closed);
  }

  for (std::size_t index = 0; index < restore_list.size(); ++index) {
    const core::LayoutWindowState& window = restore_list[index];
    if (reopened(window, open_keys)) continue;
    const std::optional<RestoreStep> prepared = prepare_step(window, index, options);
    if (!prepared) {
      record_invalid(result, window);
      continue;
    }
    const RestoreStep& step = *prepared;
    const std::string& app = step.app;
    const std::string& title = step.title;
    const std::optional<std::uint32_t> ordinal = step.ordinal;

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
    if (step.size_unknown && listed != nullptr && (listed->width != 0 || listed->height != 0)) {
      frame = platform::ax::Rect{
          util::to_i32_saturating(listed->x), util::to_i32_saturating(listed->y),
          util::to_i32_saturating(listed->width), util::to_i32_saturating(listed->height)};
    } else if (step.size_unknown && !options.preview) {
      const auto frame_job = [op = ax.get(), app = &app, title = &title, ordinal] {
        return op->window_frame_by_app_title_ordinal(*app, *title, ordinal);
      };
      static_assert(std::is_trivially_destructible_v<decltype(frame_job)>);
      const auto read = co_await pool.run(frame_job);
      if (!read) co_return std::unexpected("failed to join AX bounds task: " + read.error());
      // Not found here is not found for the move below, which says so.
      if (*read) frame = **read;
    }
    const platform::ax::Placement placement = placement_for(step, frame, options);
    const std::int32_t x = placement.applied.x;
    const std::int32_t y = placement.applied.y;
    const std::int32_t width = placement.applied.width;
    const std::int32_t height = placement.applied.height;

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
                               height, size_unknown = step.size_unknown]()
          -> platform::ax::AxResult<std::optional<platform::ax::Rect>> {
        if (size_unknown) return op->move_window_by_app_title_ordinal(*app, *title, ordinal, x, y);
        return op->place_window_by_app_title_ordinal(*app, *title, ordinal, x, y, width, height);
      };
      static_assert(std::is_trivially_destructible_v<decltype(bounds_job)>);
      const auto bounds = co_await pool.run(bounds_job);
      if (!bounds) co_return std::unexpected("failed to join AX bounds task: " + bounds.error());
      // Visibility is set even when the bounds failed: a window that could not
      // be placed may still be shown or hidden.
      const auto visibility_job = [op = ax.get(), app = &app, title = &title, ordinal,
                                   visible = step.window->visible] {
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
    record_restore(result, step, placement, bounds_error, visibility_error, bounds_read);
  }

  record_open_plan(result, open_plan);
  co_return result;
}

}  // namespace tessaframe::ipc::commands
