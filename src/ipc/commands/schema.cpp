#include "ipc/commands/schema.hpp"

#include <exception>
#include <string_view>
#include <utility>

namespace tessaframe::ipc::commands {

ResponseEnvelope ResponseEnvelope::ok(std::optional<std::string> request_id, nlohmann::json data) {
  return ResponseEnvelope{std::move(request_id), Status::Ok, std::move(data), std::nullopt, {}};
}

ResponseEnvelope ResponseEnvelope::error(std::optional<std::string> request_id,
                                         core::ErrorCode code, std::string message) {
  return ResponseEnvelope{std::move(request_id), Status::Error, nullptr,
                          ResponseError{code, std::move(message)}, {}};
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

void append_request_id(std::string& out, JsonAppender& append,
                       const std::optional<std::string>& request_id) {
  out += R"({"schema_version":"1.0","request_id":)";
  if (request_id) {
    append.string(*request_id);
  } else {
    out += "null";
  }
}

}  // namespace

std::string ok_envelope_text(const std::optional<std::string>& request_id,
                             std::string_view data_json) {
  std::string out;
  out.reserve(64 + data_json.size() + (request_id ? request_id->size() : 0));
  if (request_id) {
    JsonAppender append(out);
    append_request_id(out, append, request_id);
  } else {
    // No serializer at all for the common case of GET /health.
    out += R"({"schema_version":"1.0","request_id":null)";
  }
  out += R"(,"status":"ok","data":)";
  out += data_json;
  out += R"(,"error":null})";
  return out;
}

std::expected<std::string, std::string> ResponseEnvelope::to_json_text() const {
  try {
    // The envelope's members in their fixed order, written directly: every
    // reply passes here, and only `data` has a shape that varies.
    std::string out;
    out.reserve(128);
    JsonAppender append(out);
    append_request_id(out, append, request_id);
    if (status == Status::Ok) {
      out += R"(,"status":"ok","data":)";
      append.value(data);
      out += R"(,"error":null)";
    } else if (error_detail) {
      out += R"(,"status":"error","data":null,"error":{"code":)";
      append.string(core::wire_name(error_detail->code));
      out += R"(,"message":)";
      append.string(error_detail->message);
      out += "}";
    } else {
      out += R"(,"status":"error","data":null,"error":null)";
    }
    if (!warnings.empty()) {
      out += R"(,"warnings":[)";
      for (std::size_t i = 0; i < warnings.size(); ++i) {
        if (i > 0) out += ',';
        out += R"({"code":)";
        append.string(warnings[i].code);
        out += R"(,"message":)";
        append.string(warnings[i].message);
        out += '}';
      }
      out += ']';
    }
    out += '}';
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace tessaframe::ipc::commands
