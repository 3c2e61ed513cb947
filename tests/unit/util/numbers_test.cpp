/*
 * Checks two number helpers with tables. to_i32_saturating truncates toward zero, clamps to the
 * int32 range and maps either sign of NaN to 0. parse_port accepts one to five plain digits with a
 * value up to 65535.
 */
#include "util/numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tessaframe::util {
namespace {

TEST(NumbersTest, ToI32SaturatingTruncatesClampsAndMapsNanToZero) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double input;
    std::int32_t expected;
  };
  // Values just past either end, such as 2147483647.5 and -2147483648.9, land on the limit, and
  // the infinities clamp the same way. -0.5 truncates to 0.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, -1},  // toward zero, not floor
      {-0.5, 0},
      {1440.0, 1440},
      {2147483646.9, 2147483646},
      {2147483647.0, kMax},
      {2147483647.5, kMax},
      {1e12, kMax},
      {-2147483648.0, kMin},
      {-2147483648.9, kMin},
      {-1e12, kMin},
      {kInf, kMax},
      {-kInf, kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(to_i32_saturating(c.input), c.expected);
  }
}

TEST(NumbersTest, PortsAreOneToFiveDigitsUpTo65535) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> expected;
  };
  // "00080" passes but "000080" fails, so leading zeros count toward the five digits; signs,
  // surrounding spaces, letters and non-ASCII bytes are all rejected.
  const Case cases[] = {
      {"7331", 7331}, {"0", 0},           {"65535", 65535},      {"00080", 80},
      {"", {}},       {"65536", {}},      {"99999", {}},         {"000080", {}},
      {"+80", {}},    {"-1", {}},         {" 80", {}},           {"80 ", {}},
      {"8o", {}},     {"\xd9\xa1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_port(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tessaframe::util
