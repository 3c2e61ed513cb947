// What a command handler produces: reply data, or an error code and message.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace tessaframe::ipc::commands {

struct CommandError {
  std::string code;
  std::string message;

  bool operator==(const CommandError&) const = default;
};

using CommandResult = std::expected<nlohmann::json, CommandError>;

inline std::unexpected<CommandError> command_error(std::string code, std::string message) {
  return std::unexpected(CommandError{std::move(code), std::move(message)});
}

}  // namespace tessaframe::ipc::commands
