#include "core/json/numbers.hpp"

#include <fast_float/fast_float.h>
#include <charconv>
#include <system_error>

namespace tessaframe::core::json {

double read_double(std::string_view text) {
  // The standard library on the Mac has no floating-point from_chars;
  // fast_float rounds as exactly. Out of range it still stores ±0 or
  // ±infinity, whether or not its version also reports the range error.
  double value = 0;
  fast_float::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

NumberValue parse_number_text(std::string_view text) {
  NumberValue n;
  n.text = text;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const bool integral = text.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    if (text.front() == '-') {
      if (std::from_chars(first, last, n.i).ec == std::errc{}) {
        n.form = NumberValue::Form::Negative;
        return n;
      }
    } else if (std::from_chars(first, last, n.u).ec == std::errc{}) {
      n.form = NumberValue::Form::NonNegative;
      return n;
    }
    n.form = NumberValue::Form::Wide;
  } else {
    n.form = NumberValue::Form::Float;
  }
  // Validation refused numbers too large for a double.
  n.d = read_double(text);
  return n;
}

std::string integer_text(const NumberValue& n) {
  switch (n.form) {
    case NumberValue::Form::Negative:
      return std::to_string(n.i);
    case NumberValue::Form::NonNegative:
      return std::to_string(n.u);
    default:
      return std::string(n.text);
  }
}

std::string float_text(double d) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace tessaframe::core::json
