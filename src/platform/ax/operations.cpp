// AxLayerOperations: the entry points of the Accessibility layer, bound to
// one window-system boundary.
#include "platform/ax/operations.hpp"

#include "platform/ax/api.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/geometry.hpp"
#include "platform/ax/plugin_window.hpp"
#include "platform/ax/wrench.hpp"

namespace tessaframe::platform::ax {

AxLayerOperations::AxLayerOperations(std::shared_ptr<ax::Api> api) : api_(std::move(api)) {}

AxResult<std::vector<AxWindowInfo>> AxLayerOperations::list_windows_native() {
  return ax::list_windows_native(*api_);
}

AxResult<void> AxLayerOperations::focus_window_by_app_title(std::string_view app_name,
                                                            std::string_view title) {
  return ax::focus_window_by_app_title(*api_, app_name, title);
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

AxResult<std::optional<Rect>> AxLayerOperations::place_window_by_app_title_ordinal(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
    std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  std::optional<Rect> read_back;
  auto placed = ax::set_window_bounds_by_app_title_ordinal(*api_, app_name, title, ordinal, x, y,
                                                           width, height, &read_back);
  if (!placed) return std::unexpected(std::move(placed.error()));
  return read_back;
}

AxResult<std::optional<Rect>> AxLayerOperations::window_frame_by_app_title_ordinal(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal) {
  return ax::window_frame_by_app_title_ordinal(*api_, app_name, title, ordinal);
}

AxResult<bool> AxLayerOperations::close_live_window_by_title(std::string_view title) {
  return ax::close_live_window_by_title(*api_, title);
}

AxResult<OpenPluginWindowResult> AxLayerOperations::open_plugin_window(
    OpenPluginWindowRequest request) {
  return ax::open_plugin_window(*api_, std::move(request), device_chain_);
}

AxResult<WrenchStateResult> AxLayerOperations::query_or_enforce_wrench_state(
    const WrenchStateRequest& request) {
  return ax::query_or_enforce_wrench_state(*api_, request);
}

}  // namespace tessaframe::platform::ax
