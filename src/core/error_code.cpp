/*
 * Maps each ErrorCode to the name an error reply carries on the wire. It has one case per
 * enumerator and returns string literals, so the returned views stay valid for the whole program.
 */
#include "core/error_code.hpp"

namespace tessaframe::core {

std::string_view wire_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::kInvalidJson:
      return "invalid_json";
    case ErrorCode::kUnsupportedSchema:
      return "unsupported_schema";
    case ErrorCode::kInvalidPayload:
      return "invalid_payload";
    case ErrorCode::kNotFound:
      return "not_found";
    case ErrorCode::kPermissionDenied:
      return "permission_denied";
    case ErrorCode::kUnsupported:
      return "unsupported";
    case ErrorCode::kInternalError:
      return "internal_error";
    case ErrorCode::kExecutionError:
      return "execution_error";
    case ErrorCode::kSnapshotRequiresRecapture:
      return "snapshot_requires_recapture";
  }
  return "internal_error";  // only for a value outside the enumeration
}

}  // namespace tessaframe::core
