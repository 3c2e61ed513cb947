// AxLayerOperations: the entry points of the Accessibility layer, bound to
// one window-system boundary.
#include "platform/ax/operations.hpp"

#include "platform/ax/api.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/geometry.hpp"
#include "platform/ax/plugin_window.hpp"
#include "platform/ax/stall_guard.hpp"
#include "platform/ax/wrench.hpp"

namespace tessaframe::platform::ax {

// Keeps the Api alive through a shared pointer and builds the wrench recognition from the phrase
// file; device_chain_ starts unclaimed, so the first open_plugin_window call may click into the
// device chain.
AxLayerOperations::AxLayerOperations(std::shared_ptr<ax::Api> api,
                                     std::filesystem::path phrase_file)
    : api_(std::move(api)), wrench_recognition_(std::move(phrase_file)) {}

AxResult<std::vector<AxWindowInfo>> AxLayerOperations::list_windows_native() {
  return ax::list_windows_native(*api_);
}

AxResult<void> AxLayerOperations::focus_window_by_app_title(std::string_view app_name,
                                                            std::string_view title,
                                                            std::optional<std::uint32_t> ordinal) {
  return ax::focus_window_by_app_title(*api_, app_name, title, ordinal);
}

AxResult<void> AxLayerOperations::set_window_visibility_by_app_title_ordinal(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
    bool visible) {
  return ax::set_window_visibility_by_app_title_ordinal(*api_, app_name, title, ordinal, visible);
}

AxResult<void> AxLayerOperations::set_window_bounds_by_app_title_ordinal(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
    std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  return ax::set_window_bounds_by_app_title_ordinal(*api_, app_name, title, ordinal, x, y, width,
                                                    height);
}

AxResult<void> AxLayerOperations::set_window_position_by_app_title_ordinal(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
    std::int32_t x, std::int32_t y) {
  return ax::set_window_position_by_app_title_ordinal(*api_, app_name, title, ordinal, x, y);
}

// Passes a slot for the bounds that the verification reads back; an error is passed on as it is,
// otherwise the slot is returned even when nothing was read (none).
AxResult<std::optional<Rect>> AxLayerOperations::place_window_by_app_title_ordinal(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
    std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  std::optional<Rect> read_back;
  auto placed = ax::set_window_bounds_by_app_title_ordinal(*api_, app_name, title, ordinal, x, y,
                                                           width, height, &read_back);
  // On failure the read-back slot is dropped, so callers never see bounds from a failed placement.
  if (!placed) return std::unexpected(std::move(placed.error()));
  return read_back;
}

AxResult<std::optional<Rect>> AxLayerOperations::move_window_by_app_title_ordinal(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
    std::int32_t x, std::int32_t y) {
  // Same read-back route as the placement above, but only the position is set; the size in the
  // returned rectangle is whatever the window then reports.
  std::optional<Rect> read_back;
  auto moved = ax::set_window_position_by_app_title_ordinal(*api_, app_name, title, ordinal, x, y,
                                                            &read_back);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return read_back;
}

AxResult<std::optional<Rect>> AxLayerOperations::window_frame_by_app_title_ordinal(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal) {
  return ax::window_frame_by_app_title_ordinal(*api_, app_name, title, ordinal);
}

AxResult<bool> AxLayerOperations::close_live_window_by_title(std::string_view title) {
  return ax::close_live_window_by_title(*api_, title);
}

AxResult<void> AxLayerOperations::require_live_shown() {
  // The guard wraps the Api for this one call, and the check runs through it rather than through
  // api_ directly.
  StallGuard guard(*api_);
  return ax::require_live_shown(guard);
}

AxResult<OpenPluginWindowResult> AxLayerOperations::open_plugin_window(
    OpenPluginWindowRequest request) {
  // device_chain_ and wrench_recognition_ live in this object and not in the call, so the device
  // chain click is claimed once for the whole process. Unrecognized wrench texts are likewise
  // logged only once.
  return ax::open_plugin_window(*api_, std::move(request), device_chain_, wrench_recognition_);
}

AxResult<WrenchStateResult> AxLayerOperations::query_or_enforce_wrench_state(
    const WrenchStateRequest& request) {
  return ax::query_or_enforce_wrench_state(*api_, request, wrench_recognition_);
}

// The default runs the single-title close for each title in turn. The result can be shorter than
// titles: with titles a, b and c and an error on b, it holds two entries, and the error is the
// last one.
std::vector<AxResult<bool>> AxOperations::close_live_windows_by_title(
    std::span<const std::string> titles) {
  std::vector<AxResult<bool>> out;
  for (const std::string& title : titles) {
    out.push_back(close_live_window_by_title(title));
    if (!out.back()) break;
  }
  return out;
}

// Unlike the close loop, an error does not stop the loop. Each window gets exactly one entry, in
// the order given.
std::vector<AxResult<std::optional<Rect>>> AxOperations::window_frames(
    std::span<const WindowKey> windows) {
  std::vector<AxResult<std::optional<Rect>>> out;
  for (const WindowKey& w : windows) {
    out.push_back(window_frame_by_app_title_ordinal(w.app_name, w.title, w.ordinal));
  }
  return out;
}

std::vector<PlacementResult> AxOperations::place_windows(
    std::span<const WindowPlacement> placements) {
  std::vector<PlacementResult> out;
  for (const WindowPlacement& p : placements) {
    const WindowKey& w = p.window;
    PlacementResult result;
    // position_only chooses a move that keeps the window's size; otherwise width and height are
    // applied as well. Either way the read-back rectangle goes into bounds.
    if (p.position_only) {
      result.bounds = move_window_by_app_title_ordinal(w.app_name, w.title, w.ordinal, p.x, p.y);
    } else {
      result.bounds = place_window_by_app_title_ordinal(w.app_name, w.title, w.ordinal, p.x, p.y,
                                                        p.width, p.height);
    }
    // Visibility is set after the bounds, and it is set even when the placement failed. Each
    // PlacementResult therefore carries both outcomes separately.
    result.visibility =
        set_window_visibility_by_app_title_ordinal(w.app_name, w.title, w.ordinal, p.visible);
    out.push_back(std::move(result));
  }
  return out;
}

// These three overrides replace the one-by-one defaults with FastRecall. A new FastRecall is built
// over the same Api on each call, so it keeps no state between batches.
std::vector<AxResult<bool>> AxLayerOperations::close_live_windows_by_title(
    std::span<const std::string> titles) {
  return FastRecall(*api_).close_live_windows(titles);
}

std::vector<AxResult<std::optional<Rect>>> AxLayerOperations::window_frames(
    std::span<const WindowKey> windows) {
  return FastRecall(*api_).frames(windows);
}

std::vector<PlacementResult> AxLayerOperations::place_windows(
    std::span<const WindowPlacement> placements) {
  return FastRecall(*api_).place(placements);
}

}  // namespace tessaframe::platform::ax
