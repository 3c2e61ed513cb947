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

// Writes JSON values compactly onto the end of one string, as dump() would,
// without dump()'s intermediate strings. Made once per envelope: the
// library's serializer allocates on construction. Invalid UTF-8 becomes U+FFFD.
class JsonAppender {
 public:
  explicit JsonAppender(std::string& out)
      : serializer_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                    nlohmann::json::error_handler_t::replace) {}

  void value(const nlohmann::json& value) {
    serializer_.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, 0);
  }
  void string(std::string_view text) { value(nlohmann::json(text)); }

 private:
  nlohmann::detail::serializer<nlohmann::json> serializer_;
};

}  // namespace

std::expected<std::string, std::string> ResponseEnvelope::to_json_text() const {
  try {
    // The envelope's members in their fixed order, written directly: every
    // reply passes here, and only `data` has a shape that varies.
    std::string out;
    out.reserve(128);
    JsonAppender append(out);
    out += R"({"schema_version":"1.0","request_id":)";
    if (request_id) {
      append.string(*request_id);
    } else {
      out += "null";
    }
    if (status == Status::Ok) {
      out += R"(,"status":"ok","data":)";
      append.value(data);
      out += R"(,"error":null})";
    } else if (error_detail) {
      out += R"(,"status":"error","data":null,"error":{"code":)";
      append.string(core::wire_name(error_detail->code));
      out += R"(,"message":)";
      append.string(error_detail->message);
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
