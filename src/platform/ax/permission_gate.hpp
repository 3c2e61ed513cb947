// The permission gate as the newer entry points want it: a typed error. Kept
// apart so that it can go once the gate itself reports AxError.
#pragma once

#include <string>
#include <utility>

#include "platform/ax/api.hpp"
#include "platform/ax/ax_error.hpp"
#include "platform/ax/discovery.hpp"

namespace tessaframe::platform::ax {

inline AxError permission_error(AxError error) { return error; }
inline AxError permission_error(std::string text) {
  return AxError::permission_denied(std::move(text));
}

inline AxResult<void> require_permission(ax::Api& api) {
  auto gate = ensure_ax_permission(api);
  if (!gate) return std::unexpected(permission_error(std::move(gate.error())));
  return {};
}

}  // namespace tessaframe::platform::ax
