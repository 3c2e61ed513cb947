// Text rules shared by the whole helper: Unicode white space, ASCII-only
// case folding and UTF-8 handling. All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaframe::util {

// True for the Unicode White_Space code points (U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_whitespace(char32_t c);

// Removes Unicode white space at both ends. Invalid UTF-8 is never white space.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);

// Removes HTTP's optional white space (spaces and horizontal tabs, nothing
// else) at both ends of a header value or list item.
std::string_view trim_ows(std::string_view text);

// Lower-cases A-Z only; every other byte is left as it is.
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);
// `text` equals `lower_word` once A-Z in `text` are folded; `lower_word` must
// already be lower case. Without the copy ascii_lower would make.
bool equals_ascii_folded(std::string_view text, std::string_view lower_word);
// `lower_word` occurs in `text` with A-Z in `text` folded.
bool contains_ascii_folded(std::string_view text, std::string_view lower_word);
bool contains(std::string_view haystack, std::string_view needle);

// Decodes one UTF-8 sequence at `pos`. Returns the code point and sets `length`
// to the bytes consumed. An invalid sequence yields U+FFFD; `length` then
// covers the lead byte and the continuation bytes before the one that breaks
// it (Unicode's "maximal subpart"), so a cut-off character is one replacement.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length);
void append_utf8(std::string& out, char32_t c);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
// Whether `bytes` is valid UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF): exactly when sanitize_utf8 would change nothing.
bool is_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values (assumes valid UTF-8).
std::size_t count_scalars(std::string_view text);

// The first `count` scalar values of `text` (valid UTF-8 in, valid UTF-8 out).
std::string_view first_scalars(std::string_view text, std::size_t count);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace tessaframe::util
