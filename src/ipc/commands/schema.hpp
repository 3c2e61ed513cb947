// The response envelope: exactly one per command, on either transport.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_code.hpp"
#include "ipc/commands/command_result.hpp"

namespace tessaframe::ipc::commands {

struct ResponseError {
  core::ErrorCode code = core::ErrorCode::kInternalError;
  std::string message;
};

struct ResponseEnvelope {
  enum class Status { Ok, Error };

  std::optional<std::string> request_id;
  Status status = Status::Ok;
  nlohmann::json data;                        // null for an error
  std::optional<ResponseError> error_detail;  // the wire's `error`; set for an error only
  // The wire's optional `warnings`, written after `error` and left out when
  // empty, so that a client that does not know it sees the reply it knew.
  std::vector<Warning> warnings{};

  static ResponseEnvelope ok(std::optional<std::string> request_id, nlohmann::json data);
  static ResponseEnvelope error(std::optional<std::string> request_id, core::ErrorCode code,
                                std::string message);

  // Compact JSON with the members schema_version, request_id, status, data,
  // error (and warnings, when there are any) in that order; keys inside data in byte order. Invalid UTF-8 inside
  // strings is replaced by U+FFFD. Returns the serializer's error text if
  // writing fails anyway.
  std::expected<std::string, std::string> to_json_text() const;
};

// What to_json_text() writes for an "ok" envelope whose data is already JSON
// text: for replies with a fixed shape, written without a document.
// `data_json` must be one compact JSON value.
std::string ok_envelope_text(const std::optional<std::string>& request_id,
                             std::string_view data_json);

}  // namespace tessaframe::ipc::commands
