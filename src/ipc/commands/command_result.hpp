// What a command handler produces: reply data, or an error code and message.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_code.hpp"

namespace tessaframe::ipc::commands {

struct CommandError {
  core::ErrorCode code = core::ErrorCode::kInternalError;
  std::string message;

  bool operator==(const CommandError&) const = default;
};

using CommandResult = std::expected<nlohmann::json, CommandError>;

// Something the helper read past or changed without refusing the command,
// told to the device in the reply's "warnings": {"code", "message"}.
struct Warning {
  std::string code;
  std::string message;

  bool operator==(const Warning&) const = default;
};

// The warning codes.
inline constexpr const char* kWarnUnknownMember = "unknown_member";
inline constexpr const char* kWarnWaitTimeoutClamped = "wait_timeout_clamped";
inline constexpr const char* kWarnStateBlobWithoutScopes = "state_blob_without_scopes";
inline constexpr const char* kWarnSizeUnknown = "size_unknown";

inline std::unexpected<CommandError> command_error(core::ErrorCode code, std::string message) {
  return std::unexpected(CommandError{code, std::move(message)});
}

}  // namespace tessaframe::ipc::commands
