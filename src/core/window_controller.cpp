#include "core/window_controller.hpp"

namespace tessaframe::core {

std::string_view WindowControllerError::code() const {
  switch (kind) {
    case WindowControllerErrorKind::NotFound:
      return "not_found";
    case WindowControllerErrorKind::PermissionDenied:
      return "permission_denied";
    case WindowControllerErrorKind::Unsupported:
      return "unsupported";
    case WindowControllerErrorKind::Internal:
      return "internal_error";
  }
  return "internal_error";
}

}  // namespace tessaframe::core
