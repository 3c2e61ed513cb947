/*
 * Checks RFC 3339 formatting and parsing. format_rfc3339 writes no fraction or the shortest group
 * of 3, 6 or 9 digits, and format_rfc3339_micros always writes six digits. parse_rfc3339 reads
 * back what is written and folds offsets into UTC. Years outside 0000 to 9999 are refused.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

namespace tessaframe::util {
namespace {

using namespace std::chrono;

TEST(TimeTest, FormatUsesTheFewestFractionDigits) {
  const Timestamp base{sys_days{2024y / May / 1} + 9h + 30min};
  struct Case {
    nanoseconds offset;
    const char* expected;
  };
  const Case cases[] = {
      {0ns, "2024-05-01T09:30:00Z"},
      {250ms, "2024-05-01T09:30:00.250Z"},
      {1us, "2024-05-01T09:30:00.000001Z"},
      {7ns, "2024-05-01T09:30:00.000000007Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(base + c.offset), c.expected);
    EXPECT_EQ(parse_rfc3339(c.expected), base + c.offset);
  }
  // 1500ns prints as .000001, and the 999999999 nanoseconds below print as .999999, so the micros
  // format truncates rather than rounds.
  EXPECT_EQ(format_rfc3339_micros(base + 1500ns), "2024-05-01T09:30:00.000001Z");
}

TEST(TimeTest, FormatPadsEveryFieldAndHandlesInstantsBeforeTheEpoch) {
  // This instant lies before the epoch, yet every field prints as the last instant of the previous
  // day, with a positive fraction.
  const Timestamp last_instant_of_1969{sys_days{1969y / December / 31} + 23h + 59min + 59s +
                                       999'999'999ns};
  EXPECT_EQ(format_rfc3339(last_instant_of_1969), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(format_rfc3339_micros(last_instant_of_1969), "1969-12-31T23:59:59.999999Z");
  const Timestamp early{sys_days{1678y / January / 2} + 3h + 4min + 5s + 60ms};
  EXPECT_EQ(format_rfc3339(early), "1678-01-02T03:04:05.060Z");
  EXPECT_EQ(format_rfc3339_micros(Timestamp{}), "1970-01-01T00:00:00.000000Z");
}

TEST(TimeTest, EveryFourDigitYearReadsAndWritesBack) {
  // A clock reading's nanosecond count ends in 1677 and 2262; written times
  // reach from year 0000 to 9999.
  struct Case {
    UtcInstant instant;
    const char* text;
  };
  // The cases sit on both sides of the 1677 and 2262 ends, including the exact extremes of that
  // range, so values past them must still read and write back exactly.
  const Case cases[] = {
      {sys_days{0y / January / 1}, "0000-01-01T00:00:00Z"},
      {sys_days{1y / January / 1}, "0001-01-01T00:00:00Z"},
      {{sys_days{1677y / September / 21} + 12min + 43s, 145'224'191ns},
       "1677-09-21T00:12:43.145224191Z"},
      {sys_days{1677y / December / 31} + 23h + 59min + 59s, "1677-12-31T23:59:59Z"},
      {sys_days{1678y / January / 1}, "1678-01-01T00:00:00Z"},
      {{sys_days{2261y / December / 31} + 23h + 59min + 59s, 999'999'999ns},
       "2261-12-31T23:59:59.999999999Z"},
      {sys_days{2262y / January / 1}, "2262-01-01T00:00:00Z"},
      {{sys_days{2262y / April / 11} + 23h + 47min + 16s, 854'775'808ns},
       "2262-04-11T23:47:16.854775808Z"},
      {sys_days{3000y / January / 1}, "3000-01-01T00:00:00Z"},
      {{sys_days{9999y / December / 31} + 23h + 59min + 59s, 999'999'999ns},
       "9999-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_rfc3339(c.instant), c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.instant);
  }
  // Offsets are subtracted to reach UTC: 23:30 at -00:29 becomes 23:59, still in year 9999, while
  // -01:00 in the next test would cross into year 10000.
  EXPECT_EQ(parse_rfc3339("9999-12-31T23:30:00-00:29"), parse_rfc3339("9999-12-31T23:59:00Z"));
  EXPECT_EQ(parse_rfc3339("0000-01-01T00:30:00+00:30"), parse_rfc3339("0000-01-01T00:00:00Z"));
  // A fractional second just before 1678 still orders before 1678 itself.
  EXPECT_LT(*parse_rfc3339("1677-12-31T23:59:59.5Z"), *parse_rfc3339("1678-01-01T00:00:00Z"));
}

TEST(TimeTest, ParseRefusesMalformedText) {
  // Refused: a missing time or zone, impossible dates, an empty or ten-digit fraction, trailing
  // text, years that are not exactly four digits, and second 60.
  for (const char* text :
       {"", "2024-05-01", "2024-13-01T00:00:00Z", "2024-02-30T00:00:00Z", "2024-05-01T09:30:00",
        "2024-05-01T09:30:00.Z", "2024-05-01T09:30:00.1234567890Z", "2024-05-01T09:30:00Zx",
        "10000-01-01T00:00:00Z", "-0001-01-01T00:00:00Z", "999-01-01T00:00:00Z",
        // Instants that leave the four-digit years once in UTC.
        "9999-12-31T23:30:00-01:00", "0000-01-01T00:30:00+01:00", "9999-12-31T23:59:60Z"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_rfc3339(text).has_value());
  }
  EXPECT_EQ(parse_rfc3339("2024-05-01T11:30:00+02:00"), parse_rfc3339("2024-05-01T09:30:00Z"));
}

}  // namespace
}  // namespace tessaframe::util
