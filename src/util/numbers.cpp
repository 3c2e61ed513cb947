#include "util/numbers.hpp"

#include <cmath>
#include <limits>

namespace tessaframe::util {

std::int32_t to_i32_saturating(double value) {
  using Limits = std::numeric_limits<std::int32_t>;
  if (std::isnan(value)) return 0;
  // Compare before casting: converting an out-of-range double is undefined.
  if (value <= static_cast<double>(Limits::min())) return Limits::min();
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

}  // namespace tessaframe::util
