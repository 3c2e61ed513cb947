// Number conversions shared by the window controller and batch restore.
// Pure and thread-safe.
#pragma once

#include <cstdint>

namespace tessaframe::util {

// A coordinate or size as the window system takes it: truncated toward zero,
// clamped to [INT32_MIN, INT32_MAX] (infinities included), NaN as 0. Never
// undefined behaviour, whatever the input.
std::int32_t to_i32_saturating(double value);

}  // namespace tessaframe::util
