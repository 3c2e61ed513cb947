/*
 * Formats and parses RFC 3339 UTC timestamps on std::chrono calendar types. Both formatters share
 * whole_seconds, which splits a UtcInstant into calendar fields plus leftover nanoseconds, and
 * append_digits, which writes zero-padded fields without printf; they differ only in how the
 * fraction is written. parse_rfc3339 reads fixed positions with read_digits, then an optional
 * fraction and a required zone, and rejects instants outside years 0000 to 9999.
 */
#include "util/time.hpp"

#include <string>

namespace tessaframe::util {

namespace {

using namespace std::chrono;

// Appends `value` as exactly `width` decimal digits (0 <= value < 10^width).
// Timestamps are formatted on every request: no printf machinery here.
void append_digits(std::string& out, long long value, int width) {
  // Filled right to left, so fields come out zero-padded, e.g. 7 at width 2 gives "07".
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// "YYYY-MM-DDTHH:MM:SS" of the whole seconds of `t`; `nanos` gets the rest.
std::string whole_seconds(UtcInstant t, long long& nanos) {
  const auto secs = t.seconds();
  nanos = t.subsecond().count();
  // Flooring to days keeps the time of day non-negative before 1970 as well.
  const auto days = floor<std::chrono::days>(secs);
  const year_month_day ymd{days};
  const hh_mm_ss<seconds> hms{secs - days};
  const int year = static_cast<int>(ymd.year());
  std::string out;
  out.reserve(32);
  // Years outside 0..9999 are written with to_string, e.g. "-1" or "10000", without padding.
  if (year >= 0 && year <= 9999) {
    append_digits(out, year, 4);
  } else {
    out += std::to_string(year);
  }
  out += '-';
  append_digits(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  append_digits(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  append_digits(out, hms.hours().count(), 2);
  out += ':';
  append_digits(out, hms.minutes().count(), 2);
  out += ':';
  append_digits(out, hms.seconds().count(), 2);
  return out;
}

bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Timestamp now_utc() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string format_rfc3339(UtcInstant t) {
  long long nanos = 0;
  std::string out = whole_seconds(t, nanos);
  if (nanos != 0) {
    out += '.';
    // Picks the fewest of 3, 6 or 9 digits: 250'000'000 ns gives ".250", 1'000 ns gives ".000001".
    if (nanos % 1'000'000 == 0) {
      append_digits(out, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      append_digits(out, nanos / 1'000, 6);
    } else {
      append_digits(out, nanos, 9);
    }
  }
  out += 'Z';
  return out;
}

std::string format_rfc3339_micros(UtcInstant t) {
  long long nanos = 0;
  std::string out = whole_seconds(t, nanos);
  out += '.';
  // Sub-microsecond nanoseconds are truncated, and zero still prints ".000000".
  append_digits(out, nanos / 1'000, 6);
  out += 'Z';
  return out;
}

std::optional<UtcInstant> parse_rfc3339(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // read_digits at position 0 bounds the first four bytes; the size check then comes before every
  // fixed index up to 18.
  if (!read_digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' ||
      !read_digits(text, 5, 2, mo) || text[7] != '-' || !read_digits(text, 8, 2, d) ||
      (text[10] != 'T' && text[10] != 't') || !read_digits(text, 11, 2, h) || text[13] != ':' ||
      !read_digits(text, 14, 2, mi) || text[16] != ':' || !read_digits(text, 17, 2, s)) {
    return std::nullopt;
  }
  // ok() rejects dates that do not exist, such as February 30 or February 29 of a non-leap year.
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  // A leap second (60) is accepted and folded into the next minute, as RFC 3339 allows it.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::size_t pos = 19;
  long long nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // A tenth fraction digit is refused rather than rounded.
      if (digits == 9) return std::nullopt;
      nanos = nanos * 10 + (text[pos] - '0');
      ++digits, ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales to nanoseconds: ".25" reads 25 and becomes 250'000'000.
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  // A zone designator is required.
  if (pos >= text.size()) return std::nullopt;
  minutes offset{0};
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    int oh = 0, om = 0;
    if (!read_digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !read_digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = hours{oh} + minutes{om};
    // UTC is local time minus the offset, so "09:30:00-05:00" becomes 14:30 UTC.
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Any text after the zone is refused.
  if (pos != text.size()) return std::nullopt;
  const sys_seconds utc = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - offset;
  // An offset or a leap second can carry the instant out of the years that
  // four digits write.
  constexpr sys_seconds kFirst = sys_days{year{0} / January / 1};
  constexpr sys_seconds kLast = sys_days{year{9999} / December / 31} + 86'399s;
  if (utc < kFirst || utc > kLast) return std::nullopt;
  // nanos stays below one second, as the two-argument constructor requires.
  return UtcInstant{utc, nanoseconds{nanos}};
}

}  // namespace tessaframe::util
