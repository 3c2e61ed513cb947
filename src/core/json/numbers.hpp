// JSON numbers as the typed reader sees them, and their text in messages.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaframe::core::json {

struct NumberValue {
  enum class Form {
    Negative,     // integer below zero, in `i`
    NonNegative,  // integer from zero, in `u`
    Float,        // fraction or exponent, in `d`
    Wide,         // integer beyond 64 bits; `d` holds it approximately, `text` exactly
  };
  Form form = Form::NonNegative;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string_view text;

  double as_double() const {
    switch (form) {
      case Form::Negative:
        return static_cast<double>(i);
      case Form::NonNegative:
        return static_cast<double>(u);
      default:
        return d;
    }
  }
};

// The nearest double to a well-formed JSON number: ±0 when it is too small,
// ±infinity when it is too large.
double read_double(std::string_view text);

// A number's text as JSON writes it, already validated.
NumberValue parse_number_text(std::string_view text);

// "42", "-7", or the exact digits of a wide integer.
std::string integer_text(const NumberValue& n);

// The shortest text that reads back, always with a point or an exponent ("1.0").
std::string float_text(double d);

}  // namespace tessaframe::core::json
