// Time formats used on the wire, in layouts and in log lines. All UTC.
#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tessaframe::util {

// A reading of the system clock. Its 64-bit count of nanoseconds reaches from
// 1677 to 2262: fine for "now", too narrow for a time written by someone else.
using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

// An instant in UTC as whole seconds since 1970 and the nanoseconds past them,
// wide enough for every date RFC 3339 can write (years 0000 to 9999).
class UtcInstant {
 public:
  constexpr UtcInstant() = default;

  // Exact for any system-clock time down to nanoseconds, also one counted in
  // days or seconds beyond a Timestamp's range; implicit because nothing is lost.
  template <class Duration>
    requires std::is_convertible_v<Duration, std::chrono::nanoseconds>
  constexpr UtcInstant(std::chrono::sys_time<Duration> t)  // NOLINT(google-explicit-constructor)
      : seconds_(std::chrono::floor<std::chrono::seconds>(t)),
        subsecond_(std::chrono::nanoseconds(t - seconds_)) {}

  // `subsecond` must lie in [0, 1 s).
  constexpr UtcInstant(std::chrono::sys_seconds seconds, std::chrono::nanoseconds subsecond)
      : seconds_(seconds), subsecond_(subsecond) {}

  constexpr std::chrono::sys_seconds seconds() const { return seconds_; }
  constexpr std::chrono::nanoseconds subsecond() const { return subsecond_; }

  friend constexpr bool operator==(const UtcInstant&, const UtcInstant&) = default;
  // Written out over the counts: not every standard library we build with
  // compares chrono types with <=>.
  friend constexpr std::strong_ordering operator<=>(const UtcInstant& a, const UtcInstant& b) {
    if (const auto order = a.seconds_.time_since_epoch().count() <=>
                           b.seconds_.time_since_epoch().count();
        order != 0) {
      return order;
    }
    return a.subsecond_.count() <=> b.subsecond_.count();
  }

 private:
  std::chrono::sys_seconds seconds_{};
  std::chrono::nanoseconds subsecond_{};
};

Timestamp now_utc();

// RFC 3339 with a "Z" suffix and 0, 3, 6 or 9 fractional digits: the fewest
// that show the instant exactly ("2024-05-01T09:30:00.250Z").
std::string format_rfc3339(UtcInstant t);

// RFC 3339 with exactly six fractional digits and "Z", as log lines carry it.
std::string format_rfc3339_micros(UtcInstant t);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]Z" (1 to 9 fractional digits, "T" or
// "t", "Z" or "z", or a numeric offset such as +00:00). Returns nothing on any
// other text, and for an instant that falls outside the years 0000 to 9999
// once the offset is taken off: it could not be written back.
std::optional<UtcInstant> parse_rfc3339(std::string_view text);

}  // namespace tessaframe::util
