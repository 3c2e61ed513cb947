// The window list as a stand-in for the window system, for preview_recall:
// it finds a window by application, title and ordinal by the same rules the
// Accessibility layer uses on the live windows, and forgets the windows a
// recall would close, so that the preview meets what the recall will meet.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.hpp"

namespace tessaframe::ipc::commands {

class ListedWindows {
 public:
  explicit ListedWindows(std::vector<core::WindowInfo> windows) : windows_(std::move(windows)) {}

  // The window a placement of (app, title, ordinal) would act on, or the error
  // text the placement would fail with ("window not found: {title}",
  // "application not found: {app}", "app_name is empty").
  std::expected<const core::WindowInfo*, std::string> find(std::string_view app_name,
                                                           std::string_view title,
                                                           std::optional<std::uint32_t> ordinal) const;

  // Records a foretold placement on the window `find` answered, so that a
  // later step of the same preview meets the window where the recall will
  // have put it (a layout may place one window twice; a second, size-unknown
  // step keeps the size the first one gave it).
  // `window` must be what `find` answered, with no `close` since.
  void place(const core::WindowInfo* window, std::int32_t x, std::int32_t y, std::int32_t width,
             std::int32_t height);

  // Forgets the music application's window that a close by `title` would
  // close; false when there is none.
  bool close(std::string_view title);

 private:
  // Indices of the windows of the listed application a lookup by `app_name`
  // takes (app_element_by_name's rule); none when no listed application fits.
  std::optional<std::vector<std::size_t>> windows_of(std::string_view app_name) const;
  std::optional<std::size_t> by_title(const std::vector<std::size_t>& app_windows,
                                      std::string_view title) const;

  std::vector<core::WindowInfo> windows_;
};

}  // namespace tessaframe::ipc::commands
