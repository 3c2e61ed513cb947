// What a command handler produces: reply data, or an error code and message.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_code.hpp"

namespace tessaframe::ipc::commands {

struct CommandError {
  core::ErrorCode code = core::ErrorCode::kInternalError;
  std::string message;

  bool operator==(const CommandError&) const = default;
};

using CommandResult = std::expected<nlohmann::json, CommandError>;

inline std::unexpected<CommandError> command_error(core::ErrorCode code, std::string message) {
  return std::unexpected(CommandError{code, std::move(message)});
}

}  // namespace tessaframe::ipc::commands
