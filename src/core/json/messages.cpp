/*
 * Builds the text of reading errors: input values shortened and quoted for display, lists of
 * accepted names, and a ReadError for a non-object root, a decoding failure, a syntax fault or an
 * exception. describe_root works from the raw text because a refused text has no parsed node to
 * describe.
 */
#include "core/json/messages.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "core/json/numbers.hpp"
#include "core/json/syntax.hpp"
#include "util/text.hpp"

namespace tessaframe::core::json {

namespace {

// Trims white space at both ends, then the first byte decides the kind, since the text is valid
// JSON. For example, "  -1.5e3 " reaches the default case and reads as floating point `-1500.0`.
std::string describe_root(std::string_view text) {
  std::string_view value = text.substr(root_offset(text));
  while (!value.empty() && is_json_space(value.back())) value.remove_suffix(1);
  if (value.empty()) return "nothing";
  switch (value.front()) {
    case '{':
      return "map";
    case '[':
      return "sequence";
    case 'n':
      return "null";
    case 't':
      return "boolean `true`";
    case 'f':
      return "boolean `false`";
    case '"': {
      const auto parsed = nlohmann::json::parse(value, nullptr, false);
      if (!parsed.is_string()) return "string";
      return "string " + shown_string(parsed.get_ref<const std::string&>());
    }
    default: {
      const NumberValue n = parse_number_text(value);
      if (n.form == NumberValue::Form::Float) return "floating point `" + float_text(n.d) + "`";
      return "integer `" + integer_text(n) + "`";
    }
  }
}

}  // namespace

std::string shown_name(std::string_view s) {
  if (s.size() <= kShownBytes) return std::string(s);
  return std::string(util::cut_at_char_boundary(s, kShownBytes)) + "...";
}

std::string shown_string(std::string_view s) {
  const bool cut = s.size() > kShownBytes;
  if (cut) s = util::cut_at_char_boundary(s, kShownBytes);
  // With error_handler_t::replace, invalid UTF-8 is replaced instead of throwing. With
  // ensure_ascii false, valid non-ASCII stays unescaped. The ellipsis is added after the closing
  // quote.
  std::string text =
      nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (cut) text += "...";
  return text;
}

// Three or more names give "one of `a`, `b`, `c`". An empty span also takes this path and yields
// "one of ".
std::string one_of(std::span<const std::string_view> names) {
  const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += quoted(names[i]);
  }
  return text;
}

std::size_t root_offset(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_json_space(text[i])) ++i;
  return i;
}

ReadError root_error(std::string_view text, std::string_view expected, bool with_position) {
  std::string message =
      "invalid type: " + describe_root(text) + ", expected " + std::string(expected);
  if (with_position) message += position_suffix(text, root_offset(text));
  return ReadError{ReadError::Kind::Data, {}, std::move(message)};
}

ReadError data_error(std::string_view text, const char* base, const Failure& failure,
                     std::string path, bool with_position) {
  // An empty message, as in the default Failure passed when no failure was recorded, becomes the
  // generic text.
  std::string message = failure.message.empty() ? "unreadable JSON value" : failure.message;
  if (with_position && failure.at != nullptr) {
    // `at` points into the padded copy, so its distance from `base` is the offset in `text`. A
    // null `at` leaves the message without a position.
    message += position_suffix(text, static_cast<std::size_t>(failure.at - base));
  }
  return ReadError{ReadError::Kind::Data, std::move(path), std::move(message)};
}

ReadError syntax_error(std::string_view text, const SyntaxFault& fault) {
  return ReadError{
      ReadError::Kind::Syntax, {}, fault.message + position_suffix(text, fault.offset)};
}

ReadError resource_error(const std::exception& e) {
  return ReadError{
      ReadError::Kind::Data, {}, std::string("could not read the JSON text: ") + e.what()};
}

}  // namespace tessaframe::core::json
