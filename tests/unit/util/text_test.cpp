/*
 * Checks the text helpers. trim strips Unicode White_Space from both ends, ascii_lower and the
 * folded comparisons change only A-Z, and trim_ows strips only spaces and tabs. is_valid_utf8
 * agrees with sanitize_utf8, and the scalar helpers count and cut whole characters.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

namespace tessaframe::util {
namespace {

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // Invalid bytes are neither whitespace nor an error for trim: they stay in place, and trimming
  // stops at them.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\n\v\f\ra\r", "a"},
      {"\u00A0x\u3000", "x"},
      {"\u2000\u200Ax\u2028\u2029\u202F\u205F", "x"},
      {"\u0085x\u1680", "x"},
      {"\u200Bx", "\u200Bx"},  // zero-width space is not White_Space
      {"\xFFx \xFF", "\xFFx \xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(trim(c.input), c.expected);
  }
}

TEST(TextTest, AsciiLowerLeavesOtherCharactersAlone) {
  EXPECT_EQ(ascii_lower("ABC Äb-Z"), "abc Äb-z");
  struct Case {
    std::string_view text;
    std::string_view word;
    bool equals;
    bool contains;
  };
  const Case cases[] = {
      {"LiVe", "live", true, true},
      {"Ableton Live 12", "ableton", false, true},
      {"Ableton Live 12", "live 12", false, true},
      {"L\u0130ve", "live", false, false},  // only A-Z fold
      {"LIVE", "LIVE", false, false},        // the word is expected in lower case
      {"", "", true, true},
      {"liv", "live", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.word));
    EXPECT_EQ(equals_ascii_folded(c.text, c.word), c.equals);
    EXPECT_EQ(contains_ascii_folded(c.text, c.word), c.contains);
  }
}

TEST(TextTest, OwsTrimRemovesSpacesAndTabsOnly) {
  EXPECT_EQ(trim_ows(" \t13\t "), "13");
  EXPECT_EQ(trim_ows("\r\n13\u00a0"), "\r\n13\u00a0");
  EXPECT_EQ(trim_ows("  "), "");
}

// Each input counts as valid exactly when sanitizing leaves it unchanged, so the two functions
// share one notion of validity.
TEST(TextTest, Utf8ValidityAgreesWithSanitizing) {
  for (const std::string_view bytes :
       {"", "plain", "ok \u00e9\U0001F600", "\uFFFD", "a\xFF", "\xE2\x82", "\xED\xA0\x80",
        "\xC0\xAF", "\xF4\x90\x80\x80", "\xF0\x9F\x98", "x\xEF\xBF"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    EXPECT_EQ(is_valid_utf8(bytes), sanitize_utf8(bytes) == bytes);
  }
  // A replacement character is itself valid, so an already sanitized string passes the check.
  EXPECT_TRUE(is_valid_utf8("\uFFFD"));
  EXPECT_FALSE(is_valid_utf8("\xF0\x9F\x98"));
}

TEST(TextTest, SanitizeReplacesInvalidSequences) {
  EXPECT_EQ(sanitize_utf8("a\xFF"
                          "b"),
            "a\uFFFDb");
  // A truncated sequence is one replacement, up to the byte that breaks it.
  EXPECT_EQ(sanitize_utf8("\xE2\x82"), "\uFFFD");
  // An incomplete sequence followed by an ASCII byte becomes one replacement, and the ASCII byte
  // is kept.
  EXPECT_EQ(sanitize_utf8("\xE2\x82"
                          "A"),
            "\uFFFD"
            "A");
  EXPECT_EQ(sanitize_utf8("\xF0\x9F\x98 x"), "\uFFFD x");
  // Bytes that can start no valid sequence are replaced one by one.
  EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");            // surrogate
  EXPECT_EQ(sanitize_utf8("\xC0\xAF"), "\uFFFD\uFFFD");                      // overlong
  EXPECT_EQ(sanitize_utf8("\xF4\x90\x80\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD");  // > U+10FFFF
  EXPECT_EQ(sanitize_utf8("ok \u00e9\U0001F600"), "ok \u00e9\U0001F600");
}

TEST(TextTest, ScalarCountingAndCutting) {
  EXPECT_EQ(count_scalars("a\u00e9\U0001F600"), 3u);
  EXPECT_EQ(first_scalars("a\u00e9\U0001F600", 2), "a\u00e9");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
  // The cut never splits a character.
  EXPECT_EQ(cut_at_char_boundary("a\u00e9", 2), "a");
  EXPECT_EQ(cut_at_char_boundary("a\u00e9", 3), "a\u00e9");
}

}  // namespace
}  // namespace tessaframe::util
