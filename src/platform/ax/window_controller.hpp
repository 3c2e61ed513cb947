// The window controller on the Accessibility layer. It keeps no state: ids
// are built afresh on every listing as "{app}:{title}:{index}" and parsed back
// to (application, title) for the other operations, which address the first
// window with that title (focus: the window at the place it is given among
// the windows of that title). Every Accessibility call runs on the blocking pool
// and is awaited, so no runtime worker waits on the window system.
//
// Thread-safe; operations may run concurrently. Errors of the Accessibility
// layer become WindowControllerError kinds by their kind, texts unchanged.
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
#include "core/window_id.hpp"
#include "platform/ax/operations.hpp"

namespace tessaframe::platform::ax {

inline constexpr std::string_view kWindowControllerLogTarget = "platform::macos::window_controller";
inline constexpr const char* kAllowMockWindowsEnvVar = "VELLORAN_ALLOW_MOCK_WINDOWS";

// core::decode_window_id with the controller's errors: NotFound for a blank id
// ("window_id is empty") or one that does not decode ("invalid window_id
// format: {id}", the id as passed).
std::expected<core::WindowId, core::WindowControllerError> parse_window_id(
    std::string_view window_id);

// PermissionDenied and NotFound for those kinds, Internal for kFailed; the
// message is the text unchanged.
core::WindowControllerError classify_ax_error(AxError error);

// The listing as WindowInfo records: ids by position in `windows`.
std::vector<core::WindowInfo> to_window_infos(const std::vector<AxWindowInfo>& windows);

// The two fixed stand-in windows offered when mock windows are allowed.
std::vector<core::WindowInfo> mock_windows();

// Whether VELLORAN_ALLOW_MOCK_WINDOWS is exactly "1", "true", "TRUE", "yes" or
// "YES". Read from the environment on every call.
bool mock_windows_allowed();

class MacOsWindowController final : public core::WindowController {
 public:
  // `ops` must be non-null (the controller shares it); `pool` must outlive
  // the controller.
  MacOsWindowController(std::shared_ptr<AxOperations> ops, core::BlockingPool& pool);

  Result<std::vector<core::WindowInfo>> list_windows() override;
  Result<void> focus_window(std::string window_id, std::optional<std::uint32_t> ordinal) override;
  Result<void> set_window_visibility(std::string window_id, bool visible) override;
  Result<void> set_window_bounds(std::string window_id, double x, double y, double width,
                                 double height) override;

 private:
  // The native listing on the pool, as WindowInfo records; no mock fallback.
  Result<std::vector<core::WindowInfo>> list_windows_via_ax();

  std::shared_ptr<AxOperations> ops_;
  core::BlockingPool& pool_;
};

}  // namespace tessaframe::platform::ax
