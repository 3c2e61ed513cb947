/*
 * UTF-8 decoding and encoding, Unicode white-space trimming and ASCII case folding. decode_utf8 is
 * the shared core: trim, sanitize_utf8 and is_valid_utf8 all decode through it, so they agree on
 * what a broken sequence is and consume it as one maximal subpart. count_scalars, first_scalars
 * and cut_at_char_boundary never decode; they only test whether a byte is a continuation byte
 * (10xxxxxx).
 */
#include "util/text.hpp"

namespace tessaframe::util {

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// pos must index a byte of text; the lead byte is read unchecked.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
  constexpr char32_t kReplacement = 0xFFFD;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  // The allowed range of the second byte excludes overlong forms, surrogates
  // and code points above U+10FFFF, so a decoded sequence needs no further check.
  std::size_t extra = 0;
  // Bounds for the next continuation byte: only the second byte gets a narrowed range (after E0 it
  // must be A0..BF), and the loop resets it to 80..BF after that byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5..FF start no sequence and are replaced one byte at a time.
    return kReplacement;
  }
  // Keeps the lead's payload bits with mask 0x1F, 0x0F or 0x07; for C3 A9 that gives 3, then (3 <<
  // 6) | 0x29 = U+00E9.
  char32_t cp = lead & (0x7F >> (extra + 1));
  for (std::size_t i = 1; i <= extra; ++i) {
    // A broken sequence is replaced once, up to the byte that breaks it.
    if (pos + i >= text.size()) return length = i, kReplacement;
    const unsigned char next = byte(pos + i);
    // E.g. E2 82 41 breaks at 41 with length 2, so 41 is decoded on its own next.
    if (next < low || next > high) return length = i, kReplacement;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (next & 0x3F);
  }
  length = extra + 1;
  return cp;
}

// Picks 1 to 4 bytes by the size of c; U+FFFD gives EF BF BD.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// Byte length of the white-space character that ends at `end` (exclusive), or 0.
std::size_t trailing_whitespace_length(std::string_view text, std::size_t end) {
  // A UTF-8 character is at most 4 bytes: find its lead byte.
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    const unsigned char b = static_cast<unsigned char>(text[end - back]);
    if ((b & 0xC0) == 0x80) continue;
    std::size_t length = 0;
    const char32_t c = decode_utf8(text, end - back, length);
    // The decoded sequence must end exactly at end: U+3000 (E3 80 80) reached at back 3 returns 3;
    // a shorter or broken sequence gives 0.
    return (length == back && is_unicode_whitespace(c)) ? back : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    const char32_t c = decode_utf8(text, begin, length);
    if (!is_unicode_whitespace(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  // end never passes begin, so all-white-space text trims to empty without rescanning the front.
  while (end > begin) {
    const std::size_t length = trailing_whitespace_length(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// A non-ASCII byte only matches the same byte, and an upper-case letter in lower_word can never
// match.
bool equals_ascii_folded(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

bool contains_ascii_folded(std::string_view text, std::string_view lower_word) {
  if (lower_word.size() > text.size()) return false;
  // An empty lower_word matches at start 0 of any text.
  for (std::size_t start = 0; start + lower_word.size() <= text.size(); ++start) {
    if (equals_ascii_folded(text.substr(start, lower_word.size()), lower_word)) return true;
  }
  return false;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = decode_utf8(bytes, pos, length);
    // A real U+FFFD and a broken sequence both return 0xFFFD, and writing EF BF BD suits both; E2
    // 82 41 becomes EF BF BD 41.
    if (c == 0xFFFD) {
      append_utf8(out, 0xFFFD);
    } else {
      out.append(bytes.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Counts each byte that is not a continuation byte.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops before the lead byte of scalar count+1: "aé" with count 1 gives "a", count 0 gives
      // empty.
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Backs up while text[end] continues a character: "aé" (61 C3 A9) with max_bytes 2 cuts to "a".
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_valid_utf8(std::string_view bytes) {
  constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t length = 0;
    // A broken sequence decodes to U+FFFD too; only the real one is spelled so.
    if (decode_utf8(bytes, pos, length) == 0xFFFD &&
        bytes.substr(pos, length) != kEncodedReplacement) {
      return false;
    }
    pos += length;
  }
  return true;
}

}  // namespace tessaframe::util
