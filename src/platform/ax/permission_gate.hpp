// The permission gate as the newer entry points want it: a typed error. Kept
// apart so that it can go once the gate itself reports AxError.
#pragma once

#include <utility>

#include "platform/ax/api.hpp"
#include "platform/ax/ax_error.hpp"
#include "platform/ax/discovery.hpp"

namespace tessaframe::platform::ax {

inline AxResult<void> require_permission(ax::Api& api) {
  auto gate = ensure_ax_permission(api);
  if (!gate) return std::unexpected(AxError::permission_denied(std::move(gate.error())));
  return {};
}

}  // namespace tessaframe::platform::ax
