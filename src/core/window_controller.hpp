// The one interface through which commands list and change windows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error_code.hpp"
#include "core/models.hpp"

namespace tessaframe::core {

enum class WindowControllerErrorKind { NotFound, PermissionDenied, Unsupported, Internal };

struct WindowControllerError {
  WindowControllerErrorKind kind = WindowControllerErrorKind::Internal;
  std::string message;

  // The reply code of the kind: kNotFound, kPermissionDenied, kUnsupported or
  // kInternalError.
  ErrorCode code() const;

  bool operator==(const WindowControllerError&) const = default;
};

// Shared by all tasks through one std::shared_ptr; every operation may run
// concurrently with any other and never blocks the calling task.
class WindowController {
 public:
  virtual ~WindowController() = default;

  template <typename T>
  using Result = boost::asio::awaitable<std::expected<T, WindowControllerError>>;

  virtual Result<std::vector<WindowInfo>> list_windows() = 0;
  // `ordinal`: the window's place among its application's windows of that
  // title, front to back; none means the first of them.
  virtual Result<void> focus_window(std::string window_id,
                                    std::optional<std::uint32_t> ordinal) = 0;
  virtual Result<void> set_window_visibility(std::string window_id, bool visible) = 0;
  virtual Result<void> set_window_bounds(std::string window_id, double x, double y, double width,
                                         double height) = 0;
};

}  // namespace tessaframe::core
