/*
 * Checks Uuid. Upper-case hyphenated, bare 32-digit, braced and urn:uuid-prefixed texts must all
 * parse to the same bytes, and near misses must be refused. to_string writes lower case with
 * hyphens, and random_v4 sets the version and variant bits and survives a round trip through text.
 */
#include "core/uuid.hpp"

#include <gtest/gtest.h>

namespace tessaframe::core {
namespace {

constexpr std::string_view kCanonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(UuidTest, ParsesEveryAcceptedFormToTheSameBytes) {
  const auto expected = Uuid::parse(kCanonical);
  ASSERT_TRUE(expected.has_value());
  // Bytes follow text order: the first hex pair is byte 0 and the last pair is byte 15.
  EXPECT_EQ(expected->bytes[0], 0x67);
  EXPECT_EQ(expected->bytes[15], 0xc8);
  for (const char* text :
       {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-BB680E5FE0C8"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Uuid::parse(text), expected);
  }
}

TEST(UuidTest, RefusesOtherTexts) {
  // Refuses empty text, one digit too few or too many, misplaced hyphens, a wrong separator, a
  // non-hex digit, braces or urn:uuid around the bare form, an unclosed brace, a leading space and
  // a trailing '+'.
  for (const char* text :
       {"", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044-10b1-426f-9247-bb680e5fe0c8a",
        "67e5504410b1-426f-9247-bb680e5fe0c8-", "67e55044-10b1-426f-9247_bb680e5fe0c8",
        "g7e55044-10b1-426f-9247-bb680e5fe0c8", "{67e5504410b1426f9247bb680e5fe0c8}",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8", "urn:uuid:67e5504410b1426f9247bb680e5fe0c8",
        " 67e55044-10b1-426f-9247-bb680e5fe0c8", "67e5504410b1426f9247bb680e5fe0c+"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Uuid::parse(text).has_value());
  }
}

TEST(UuidTest, WritesLowerCaseHyphenated) {
  EXPECT_EQ(Uuid::parse("{67E55044-10B1-426F-9247-BB680E5FE0C8}")->to_string(), kCanonical);
}

TEST(UuidTest, RandomIsVersionFourAndRoundTrips) {
  const Uuid a = Uuid::random_v4();
  const Uuid b = Uuid::random_v4();
  EXPECT_NE(a, b);
  for (const Uuid& id : {a, b}) {
    // The version 4 sits in the high nibble of byte 6, and the variant bits 10 are the top two
    // bits of byte 8. With hyphens counted, that version digit is character 14 of the text.
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] >> 6, 0b10);
    const std::string text = id.to_string();
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(Uuid::parse(text), id);
  }
}

}  // namespace
}  // namespace tessaframe::core
