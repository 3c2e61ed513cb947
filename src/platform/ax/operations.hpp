// The Accessibility entry points that the window controller, batch restore
// and window opening call. Synchronous: they may sleep and must only run on
// the blocking pool. Errors are AxError values: the caller branches on the
// kind (permission, not found, anything else) and passes the text on as it is.
//
// `AxLayerOperations` is the real implementation over an ax::Api (the
// native frameworks on macOS, the simulated desktop elsewhere); tests of the
// callers use fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax/ax_error.hpp"
#include "platform/ax/displays.hpp"
#include "platform/ax/plugin_window.hpp"
#include "platform/ax/recall_fast.hpp"
#include "platform/ax/window_info.hpp"
#include "platform/ax/wrench.hpp"

namespace tessaframe::platform::ax {

class Api;

class AxOperations {
 public:
  virtual ~AxOperations() = default;

  virtual AxResult<std::vector<AxWindowInfo>> list_windows_native() = 0;
  virtual AxResult<void> focus_window_by_app_title(std::string_view app_name,
                                                   std::string_view title,
                                                   std::optional<std::uint32_t> ordinal) = 0;
  virtual AxResult<void> set_window_visibility_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      bool visible) = 0;
  virtual AxResult<void> set_window_bounds_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
  // Moves the window and leaves its size as it is.
  virtual AxResult<void> set_window_position_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      std::int32_t x, std::int32_t y) = 0;
  // true when a close control was pressed, false when no window or no control.
  virtual AxResult<bool> close_live_window_by_title(std::string_view title) = 0;

  // Bounds as set_window_bounds_by_app_title_ordinal, answering with the bounds
  // its own verification read back (none when unknown). The default places
  // through the plain entry point and has no reads to offer.
  virtual AxResult<std::optional<Rect>> place_window_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    auto placed = set_window_bounds_by_app_title_ordinal(app_name, title, ordinal, x, y, width, height);
    if (!placed) return std::unexpected(std::move(placed.error()));
    return std::optional<Rect>{};
  }
  // The same for a move by position only: the position read back with the
  // size the window then reports.
  virtual AxResult<std::optional<Rect>> move_window_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      std::int32_t x, std::int32_t y) {
    auto moved = set_window_position_by_app_title_ordinal(app_name, title, ordinal, x, y);
    if (!moved) return std::unexpected(std::move(moved.error()));
    return std::optional<Rect>{};
  }

  // The window's current frame, none when unreadable. The default knows none.
  virtual AxResult<std::optional<Rect>> window_frame_by_app_title_ordinal(
      std::string_view /*app_name*/, std::string_view /*title*/,
      std::optional<std::uint32_t> /*ordinal*/) {
    return std::optional<Rect>{};
  }

  // Fails with one message while the music application runs and shows no
  // windows (discovery.hpp: require_live_shown). The default sees it shown.
  virtual AxResult<void> require_live_shown() { return {}; }

  // Drive wrenches (one such call at a time: the caller serialises them).
  virtual AxResult<OpenPluginWindowResult> open_plugin_window(OpenPluginWindowRequest request) = 0;
  virtual AxResult<WrenchStateResult> query_or_enforce_wrench_state(
      const WrenchStateRequest& request) = 0;

  // The fast recall strategy's phases (recall_fast.hpp): each answers what
  // the entry points above would, one window after another, which is what
  // the defaults do.
  // Closes each title in turn; stops after the first error (the last entry).
  virtual std::vector<AxResult<bool>> close_live_windows_by_title(
      std::span<const std::string> titles);
  virtual std::vector<AxResult<std::optional<Rect>>> window_frames(
      std::span<const WindowKey> windows);
  // Bounds (or the position alone), then visibility; each window once.
  virtual std::vector<PlacementResult> place_windows(std::span<const WindowPlacement> placements);
};

// Binds the operations of the Accessibility layer to one window-system
// boundary. The process creates one; the Api it holds carries the session's
// one-time permission prompt.
class AxLayerOperations final : public AxOperations {
 public:
  // `phrase_file`: extra phrases that name the wrench (wrench_phrases.hpp).
  explicit AxLayerOperations(std::shared_ptr<ax::Api> api,
                             std::filesystem::path phrase_file = default_wrench_phrase_file());

  AxResult<std::vector<AxWindowInfo>> list_windows_native() override;
  AxResult<void> focus_window_by_app_title(std::string_view app_name, std::string_view title,
                                           std::optional<std::uint32_t> ordinal) override;
  AxResult<void> set_window_visibility_by_app_title_ordinal(std::string_view app_name,
                                                            std::string_view title,
                                                            std::optional<std::uint32_t> ordinal,
                                                            bool visible) override;
  AxResult<void> set_window_bounds_by_app_title_ordinal(std::string_view app_name,
                                                        std::string_view title,
                                                        std::optional<std::uint32_t> ordinal,
                                                        std::int32_t x, std::int32_t y,
                                                        std::int32_t width,
                                                        std::int32_t height) override;
  AxResult<void> set_window_position_by_app_title_ordinal(std::string_view app_name,
                                                          std::string_view title,
                                                          std::optional<std::uint32_t> ordinal,
                                                          std::int32_t x,
                                                          std::int32_t y) override;
  AxResult<bool> close_live_window_by_title(std::string_view title) override;
  AxResult<std::optional<Rect>> place_window_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  AxResult<std::optional<Rect>> move_window_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      std::int32_t x, std::int32_t y) override;
  AxResult<std::optional<Rect>> window_frame_by_app_title_ordinal(
      std::string_view app_name, std::string_view title,
      std::optional<std::uint32_t> ordinal) override;
  AxResult<void> require_live_shown() override;
  AxResult<OpenPluginWindowResult> open_plugin_window(OpenPluginWindowRequest request) override;
  AxResult<WrenchStateResult> query_or_enforce_wrench_state(
      const WrenchStateRequest& request) override;
  std::vector<AxResult<bool>> close_live_windows_by_title(
      std::span<const std::string> titles) override;
  std::vector<AxResult<std::optional<Rect>>> window_frames(
      std::span<const WindowKey> windows) override;
  std::vector<PlacementResult> place_windows(std::span<const WindowPlacement> placements) override;

  ax::Api& api() { return *api_; }

 private:
  std::shared_ptr<ax::Api> api_;
  // The process makes one of these objects, so the click into the device
  // chain happens once per process.
  DeviceChainActivation device_chain_;
  // One per process too: the texts of unrecognized wrenches are logged once.
  WrenchRecognition wrench_recognition_;
};

}  // namespace tessaframe::platform::ax
