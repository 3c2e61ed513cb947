// The window controller on the Accessibility layer. It keeps no state: ids
// are built afresh on every listing as "{app}:{title}:{index}" and parsed back
// to (application, title) for the other operations, which address the first
// window with that title. Every Accessibility call runs on the blocking pool
// and is awaited, so no runtime worker waits on the window system.
//
// Thread-safe; operations may run concurrently. Error texts of the
// Accessibility layer become WindowControllerError kinds by substring.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/blocking_pool.hpp"
#include "core/window_controller.hpp"
#include "platform/ax/operations.hpp"

namespace tessaframe::platform::ax {

inline constexpr std::string_view kWindowControllerLogTarget = "platform::macos::window_controller";
inline constexpr const char* kAllowMockWindowsEnvVar = "VELLORAN_ALLOW_MOCK_WINDOWS";

struct ParsedWindowId {
  std::string app_name;  // trimmed, never empty
  std::string title;     // as written, may be empty or hold colons

  bool operator==(const ParsedWindowId&) const = default;
};

// (application, title) from "{app}:{title}:{index}". The title runs from the
// first to the last colon; the index is not read. NotFound for a blank id
// ("window_id is empty") or a malformed one ("invalid window_id format: {id}").
std::expected<ParsedWindowId, core::WindowControllerError> parse_window_id(
    std::string_view window_id);

// "{app}:{title}:{index}", with "Untitled" standing in for a blank title.
std::string display_title(std::string_view title);
std::string make_window_id(std::string_view app_name, std::string_view title, std::size_t index);

// PermissionDenied when the ASCII-lower-cased text contains "accessibility
// permission", NotFound when it contains "not found", Internal otherwise; the
// message is the text unchanged.
core::WindowControllerError classify_ax_error(std::string text);

// The listing as WindowInfo records: ids by position in `windows`.
std::vector<core::WindowInfo> to_window_infos(const std::vector<AxWindowInfo>& windows);

// The two fixed stand-in windows offered when mock windows are allowed.
std::vector<core::WindowInfo> mock_windows();

// Whether VELLORAN_ALLOW_MOCK_WINDOWS is exactly "1", "true", "TRUE", "yes" or
// "YES". Read from the environment on every call.
bool mock_windows_allowed();

class MacOsWindowController final : public core::WindowController {
 public:
  // Both handles must be non-null; the controller shares their ownership.
  MacOsWindowController(std::shared_ptr<AxOperations> ops,
                        std::shared_ptr<core::BlockingPool> pool);

  Result<std::vector<core::WindowInfo>> list_windows() override;
  Result<void> focus_window(std::string window_id) override;
  Result<void> set_window_visibility(std::string window_id, bool visible) override;
  Result<void> set_window_bounds(std::string window_id, double x, double y, double width,
                                 double height) override;

 private:
  // The native listing on the pool, as WindowInfo records; no mock fallback.
  Result<std::vector<core::WindowInfo>> list_windows_via_ax();

  std::shared_ptr<AxOperations> ops_;
  std::shared_ptr<core::BlockingPool> pool_;
};

}  // namespace tessaframe::platform::ax
