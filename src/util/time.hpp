// Time formats used on the wire, in layouts and in log lines. All UTC.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tessaframe::util {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

Timestamp now_utc();

// RFC 3339 with a "Z" suffix and 0, 3, 6 or 9 fractional digits: the fewest
// that show the instant exactly ("2024-05-01T09:30:00.250Z").
std::string format_rfc3339(Timestamp t);

// RFC 3339 with exactly six fractional digits and "Z", as log lines carry it.
std::string format_rfc3339_micros(Timestamp t);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]Z" (1 to 9 fractional digits, "T" or
// "t", "Z" or "z", or a numeric offset such as +00:00). Returns nothing on any
// other text.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace tessaframe::util
