// The helper's window system on macOS: the native Api with the workspace
// listing and the steady clock.
#pragma once

#include <memory>

#include "platform/ax/api.hpp"

namespace tessaframe::platform::macos::native {

// Logs where the grant must point when the process is not trusted (see the
// README: an ad-hoc signed rebuild keeps a stale grant switched on).
std::shared_ptr<ax::Api> make_system_api();

}  // namespace tessaframe::platform::macos::native
