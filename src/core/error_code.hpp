// Every code an error reply can carry: one closed set, each with the name it
// has on the wire. Adding a code means adding it here and to wire_name; a
// switch over ErrorCode without a default then shows every place to decide.
#pragma once

#include <array>
#include <string_view>

namespace tessaframe::core {

enum class ErrorCode {
  kInvalidJson,                // a WebSocket message that is not a command envelope
  kUnsupportedSchema,          // schema_version other than "1.0"
  kInvalidPayload,             // the payload does not fit the command
  kNotFound,                   // no such layout, window or application
  kPermissionDenied,           // the process may not use the Accessibility interface
  kUnsupported,                // the window system cannot do this
  kInternalError,              // anything the helper did not foresee
  kExecutionError,             // a window operation started and then failed
  kSnapshotRequiresRecapture,  // the layout lacks what a recall or opening needs
};

inline constexpr std::array kAllErrorCodes{
    ErrorCode::kInvalidJson,      ErrorCode::kUnsupportedSchema, ErrorCode::kInvalidPayload,
    ErrorCode::kNotFound,         ErrorCode::kPermissionDenied,  ErrorCode::kUnsupported,
    ErrorCode::kInternalError,    ErrorCode::kExecutionError,
    ErrorCode::kSnapshotRequiresRecapture,
};

// "invalid_json", "unsupported_schema", "invalid_payload", "not_found",
// "permission_denied", "unsupported", "internal_error", "execution_error",
// "snapshot_requires_recapture".
std::string_view wire_name(ErrorCode code);

}  // namespace tessaframe::core
