/*
 * Maps each controller error kind to its reply code, one to one.
 */
#include "core/window_controller.hpp"

namespace tessaframe::core {

ErrorCode WindowControllerError::code() const {
  switch (kind) {
    case WindowControllerErrorKind::NotFound:
      return ErrorCode::kNotFound;
    case WindowControllerErrorKind::PermissionDenied:
      return ErrorCode::kPermissionDenied;
    case WindowControllerErrorKind::Unsupported:
      return ErrorCode::kUnsupported;
    case WindowControllerErrorKind::Internal:
      return ErrorCode::kInternalError;
  }
  // Reached only for a kind outside the four enumerators, such as a value cast from an
  // out-of-range integer.
  return ErrorCode::kInternalError;
}

}  // namespace tessaframe::core
