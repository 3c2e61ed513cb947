#include "ipc/commands/schema.hpp"

#include <exception>
#include <string_view>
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

namespace {

// Writes `value` compactly onto the end of `out`, as dump() would, without
// dump()'s intermediate string. Invalid UTF-8 becomes U+FFFD.
void append_json(std::string& out, const nlohmann::json& value) {
  nlohmann::detail::serializer<nlohmann::json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      nlohmann::json::error_handler_t::replace);
  serializer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, 0);
}

void append_json_string(std::string& out, std::string_view text) {
  append_json(out, nlohmann::json(text));
}

}  // namespace

std::expected<std::string, std::string> ResponseEnvelope::to_json_text() const {
  try {
    // The envelope's members in their fixed order, written directly: every
    // reply passes here, and only `data` has a shape that varies.
    std::string out;
    out.reserve(128);
    out += R"({"schema_version":"1.0","request_id":)";
    if (request_id) {
      append_json_string(out, *request_id);
    } else {
      out += "null";
    }
    if (status == Status::Ok) {
      out += R"(,"status":"ok","data":)";
      append_json(out, data);
      out += R"(,"error":null})";
    } else if (error_detail) {
      out += R"(,"status":"error","data":null,"error":{"code":)";
      append_json_string(out, core::wire_name(error_detail->code));
      out += R"(,"message":)";
      append_json_string(out, error_detail->message);
      out += "}}";
    } else {
      out += R"(,"status":"error","data":null,"error":null})";
    }
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace tessaframe::ipc::commands
