/*
 * Parses the four accepted text forms into 16 bytes, generates random version 4 ids and prints the
 * lower-case hyphenated form. The accepted forms are told apart by length alone before their
 * digits are checked.
 */
#include "core/uuid.hpp"

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

namespace tessaframe::core {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hex digits, with hyphens required exactly at the 8-4-4-4-12
// boundaries when `hyphenated` and nowhere otherwise.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  // Callers pass only 36 or 32 characters. With the hyphens skipped, exactly 32 digits fill the 16
  // bytes, so `byte` never passes 15.
  Uuid id;
  std::size_t byte = 0;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Indexes 8, 13, 18 and 23 are where the hyphens fall in 8-4-4-4-12 grouping; in
    // "67e55044-10b1-..." index 8 holds '-'.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    // Two digits make one byte, high nibble first: "4f" gives 4 << 4 | 15 = 79.
    if (high < 0) {
      high = v;
    } else {
      id.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  return id;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  if (text.size() == 36) return parse_digits(text, true);
  if (text.size() == 32) return parse_digits(text, false);
  // The braced form is 38 characters, and its inner 36 are parsed as the hyphenated form.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return parse_digits(text.substr(1, 36), true);
  }
  // The prefix is 9 characters, so this form is 45 characters long.
  if (text.size() == kUrnPrefix.size() + 36 && text.starts_with(kUrnPrefix)) {
    return parse_digits(text.substr(kUrnPrefix.size()), true);
  }
  return std::nullopt;
}

Uuid Uuid::random_v4() {
  // The generator is not safe to share between threads; one per thread is.
  thread_local boost::uuids::random_generator generator;
  const boost::uuids::uuid value = generator();
  Uuid id;
  std::copy(value.begin(), value.end(), id.bytes.begin());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return id;
}

std::string Uuid::to_string() const {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, giving digit groups of 8, 4, 4, 4 and 12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace tessaframe::core
