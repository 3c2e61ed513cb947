/*
 * Builds the pieces of a log line: append_field writes the name through append_json_string, then
 * the value by the field's kind, leaving the separating commas to format_line and Span.
 */
#include "log/json_text.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace tessaframe::log::detail {

void append_json_string(std::string& out, std::string_view text) {
  // The text is sanitized first because nlohmann's dump() throws on invalid UTF-8 by default.
  out += nlohmann::json(util::sanitize_utf8(text)).dump();
}

void append_field(std::string& out, const Field& field) {
  append_json_string(out, field.name);
  out += ':';
  // 24 bytes hold any 64-bit integer: the longest, -9223372036854775808, has 20 characters.
  char digits[24];
  switch (field.kind) {
    case Field::Kind::Text:
      append_json_string(out, field.text);
      return;
    case Field::Kind::Signed: {
      const auto end = std::to_chars(digits, digits + sizeof digits, field.signed_value).ptr;
      out.append(digits, end);
      return;
    }
    case Field::Kind::Unsigned: {
      const auto end = std::to_chars(digits, digits + sizeof digits, field.unsigned_value).ptr;
      out.append(digits, end);
      return;
    }
    case Field::Kind::Float:
      // nlohmann writes the shortest round-trip form, and null for NaN and infinities.
      out += nlohmann::json(field.floating).dump();
      return;
    case Field::Kind::Bool:
      out += field.boolean ? "true" : "false";
      return;
  }
  out += "null";  // a Kind value outside the enumeration
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  // A Level value outside the enumeration is named like the most severe level.
  return "ERROR";
}

}  // namespace tessaframe::log::detail
