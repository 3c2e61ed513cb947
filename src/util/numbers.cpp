/*
 * Saturating double-to-int32 conversion and strict decimal port parsing, both checking ranges
 * before any narrowing cast.
 */
#include "util/numbers.hpp"

#include <cmath>
#include <limits>

namespace tessaframe::util {

std::int32_t to_i32_saturating(double value) {
  using Limits = std::numeric_limits<std::int32_t>;
  // NaN fails every comparison below, so it must be caught first.
  if (std::isnan(value)) return 0;
  // Compare before casting: converting an out-of-range double is undefined.
  if (value <= static_cast<double>(Limits::min())) return Limits::min();
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  // E.g. -2.7 becomes -2 and 3.9 becomes 3.
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // At most five digits keep value below 100000, so it cannot wrap; "00080" passes as 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace tessaframe::util
