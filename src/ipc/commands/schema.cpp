#include "ipc/commands/schema.hpp"

#include <exception>
#include <utility>

namespace tessaframe::ipc::commands {

ResponseEnvelope ResponseEnvelope::ok(std::optional<std::string> request_id, nlohmann::json data) {
  return ResponseEnvelope{std::move(request_id), Status::Ok, std::move(data), std::nullopt};
}

ResponseEnvelope ResponseEnvelope::error(std::optional<std::string> request_id,
                                         core::ErrorCode code, std::string message) {
  return ResponseEnvelope{std::move(request_id), Status::Error, nullptr,
                          ResponseError{code, std::move(message)}};
}

std::expected<std::string, std::string> ResponseEnvelope::to_json_text() const {
  try {
    // The envelope's members keep their fixed order; `data` keeps the byte
    // order its std::map objects already have when copied over.
    nlohmann::ordered_json out;
    out["schema_version"] = "1.0";
    out["request_id"] = request_id ? nlohmann::ordered_json(*request_id) : nullptr;
    const bool ok = status == Status::Ok;
    out["status"] = ok ? "ok" : "error";
    out["data"] = ok ? nlohmann::ordered_json(data) : nullptr;
    if (!ok && error_detail) {
      nlohmann::ordered_json body;
      body["code"] = core::wire_name(error_detail->code);
      body["message"] = error_detail->message;
      out["error"] = std::move(body);
    } else {
      out["error"] = nullptr;
    }
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace tessaframe::ipc::commands
