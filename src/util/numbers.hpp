// Number conversions shared by the window controller and batch restore.
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaframe::util {

// A coordinate or size as the window system takes it: truncated toward zero,
// clamped to [INT32_MIN, INT32_MAX] (infinities included), NaN as 0. Never
// undefined behaviour, whatever the input.
std::int32_t to_i32_saturating(double value);

// A TCP port as written in an address or a Host header: 1 to 5 ASCII digits,
// at most 65535 (0 included, leading zeros allowed). Nothing otherwise.
std::optional<std::uint16_t> parse_port(std::string_view text);

}  // namespace tessaframe::util
