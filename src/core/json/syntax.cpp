/*
 * Checks a JSON text in one forward pass and reports the first fault as a byte offset and a
 * message. Scanner does not recurse: it keeps a stack of open brackets. value() reads a scalar or
 * opens a container, run() then closes containers and takes commas, and key() reads a member name
 * and its colon whenever a member value comes next. Numbers are checked against the grammar and
 * the range of a double; strings against escapes, surrogate pairs, raw control bytes and UTF-8.
 * position_suffix turns a byte offset into a 1-based line and column for messages.
 */
#include "core/json/syntax.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/json/numbers.hpp"
#include "util/text.hpp"

namespace tessaframe::core::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any non-hex character, which hex4 reports as an invalid escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<SyntaxFault> run() {
    // The stack's size is the current nesting depth, which value() caps at kMaxDepth.
    std::vector<char> open;  // '[' or '{' per nesting level
    skip_space();
    for (;;) {
      // A value is expected at pos_.
      if (auto fault = value(open)) return fault;
      // After a value: close containers, find the next element or key.
      for (;;) {
        skip_space();
        if (open.empty()) {
          // Once the outermost value is closed, only whitespace may follow: "1 2" faults at offset
          // 2.
          if (pos_ < text_.size()) return fault_at(pos_, "trailing characters");
          return std::nullopt;
        }
        // The input ended inside a container. The fault sits at the text's size and names the
        // innermost open container.
        if (pos_ >= text_.size()) return eof_in(open.back());
        const char closer = open.back() == '[' ? ']' : '}';
        const char c = text_[pos_];
        if (c == closer) {
          ++pos_;
          open.pop_back();
          // Loops back to close further containers: in "[[1]]" both brackets are popped after the
          // 1 before the end check.
          continue;
        }
        if (c != ',') {
          return fault_at(pos_, open.back() == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        }
        ++pos_;
        skip_space();
        // "[1,]" faults at the `]`, offset 3, instead of reading it as a missing value.
        if (pos_ < text_.size() && text_[pos_] == closer) return fault_at(pos_, "trailing comma");
        // In an object, the next member's name and colon are consumed here, so value() starts at
        // the member's value.
        if (open.back() == '{') {
          if (auto fault = key()) return fault;
        }
        break;
      }
    }
  }

 private:
  // Reads one value; an opened container leaves pos_ at its first element or
  // key (already checked), an empty container or a scalar leaves it after the value.
  std::optional<SyntaxFault> value(std::vector<char>& open) {
    for (;;) {
      if (pos_ >= text_.size()) {
        return open.empty() ? fault_at(pos_, "EOF while parsing a value") : eof_in(open.back());
      }
      const char c = text_[pos_];
      if (c == '[' || c == '{') {
        // The depth is checked before pushing: with 128 containers open, the next opener faults at
        // its own offset.
        if (open.size() >= kMaxDepth) return fault_at(pos_, "recursion limit exceeded");
        open.push_back(c);
        ++pos_;
        skip_space();
        const char closer = c == '[' ? ']' : '}';
        // An empty "[]" or "{}" is a complete value and returns at once, leaving pos_ after it for
        // run().
        if (pos_ < text_.size() && text_[pos_] == closer) {
          ++pos_;
          open.pop_back();
          return std::nullopt;
        }
        if (c == '{') {
          if (auto fault = key()) return fault;
        }
        // Loops instead of recursing: a nested opener at the first element pushes again in the
        // same loop.
        continue;  // the first element or member value
      }
      if (c == '"') return string();
      if (c == 't') return literal("true");
      if (c == 'f') return literal("false");
      if (c == 'n') return literal("null");
      if (c == '-' || is_digit(c)) return number();
      return fault_at(pos_, "expected value");
    }
  }

  // A member name and its colon; leaves pos_ at the member's value.
  std::optional<SyntaxFault> key() {
    if (pos_ >= text_.size()) return eof_in('{');
    if (text_[pos_] != '"') return fault_at(pos_, "key must be a string");
    if (auto fault = string()) return fault;
    skip_space();
    if (pos_ >= text_.size()) return eof_in('{');
    if (text_[pos_] != ':') return fault_at(pos_, "expected `:`");
    ++pos_;
    skip_space();
    return std::nullopt;
  }

  std::optional<SyntaxFault> literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) return fault_at(pos_ + i, "EOF while parsing a value");
      // "tru" at the end of input faults at the missing byte, while "trux" faults at the `x`,
      // offset 3.
      if (text_[pos_ + i] != word[i]) return fault_at(pos_ + i, "expected ident");
    }
    pos_ += word.size();
    return std::nullopt;
  }

  std::optional<SyntaxFault> number() {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size()) return fault_at(pos_, "EOF while parsing a value");
    // A leading zero may not be followed by digits: "01" faults at offset 1, while "0" and "0.5"
    // pass.
    if (text_[pos_] == '0') {
      ++pos_;
      if (pos_ < text_.size() && is_digit(text_[pos_])) return fault_at(pos_, "invalid number");
    } else if (is_digit(text_[pos_])) {
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
      return fault_at(pos_, "invalid number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (pos_ >= text_.size()) return fault_at(pos_, "EOF while parsing a value");
      // A fraction needs at least one digit: "1.e5" faults at the `e`.
      if (!is_digit(text_[pos_])) return fault_at(pos_, "invalid number");
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (pos_ >= text_.size()) return fault_at(pos_, "EOF while parsing a value");
      if (!is_digit(text_[pos_])) return fault_at(pos_, "invalid number");
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    // Integers wider than 64 bits read as floating point; any number beyond
    // the range of a double is refused rather than read as something else.
    if (overflows_double(text_.substr(start, pos_ - start))) {
      // The fault points at the number's first byte: "1e400" overflows and is refused, while
      // "1e-400" passes.
      return fault_at(start, "number out of range");
    }
    return std::nullopt;
  }

  static bool overflows_double(std::string_view number) {
    // A finite literal reads as infinity only when it is too large; a tiny one reads as zero.
    return std::isinf(read_double(number));
  }

  std::optional<SyntaxFault> string() {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= text_.size()) return fault_at(pos_, "EOF while parsing a string");
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return std::nullopt;
      }
      if (c == '\\') {
        if (auto fault = escape()) return fault;
        continue;
      }
      // Raw bytes below 0x20, tab and line feed included, must be escaped inside a string.
      if (c < 0x20) {
        return fault_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
      }
      // ASCII bytes are taken one at a time; only bytes of 0x80 and above go through the UTF-8
      // decoder.
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      std::size_t length = 0;
      const char32_t cp = util::decode_utf8(text_, pos_, length);
      // U+FFFD written out in the text is valid; any other U+FFFD marks a broken sequence.
      if (cp == 0xFFFD && text_.compare(pos_, length, "\xEF\xBF\xBD") != 0) {
        return fault_at(pos_, "invalid UTF-8 in string");
      }
      pos_ += length;
    }
  }

  std::optional<SyntaxFault> escape() {
    // Kept at the backslash, so surrogate faults point at the start of the escape rather than at
    // its digits.
    const std::size_t start = pos_;
    ++pos_;
    if (pos_ >= text_.size()) return fault_at(pos_, "EOF while parsing a string");
    const char c = text_[pos_];
    if (c != 'u') {
      if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) {
        return fault_at(pos_, "invalid escape");
      }
      ++pos_;
      return std::nullopt;
    }
    ++pos_;
    std::uint32_t unit = 0;
    if (auto fault = hex4(unit)) return fault;
    if (unit >= 0xDC00 && unit <= 0xDFFF)
      return fault_at(start, "lone trailing surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF) return std::nullopt;
    // A leading surrogate must be followed by an escaped trailing one.
    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      return fault_at(start, "lone leading surrogate in hex escape");
    }
    pos_ += 2;
    std::uint32_t trailing = 0;
    if (auto fault = hex4(trailing)) return fault;
    if (trailing < 0xDC00 || trailing > 0xDFFF) {
      return fault_at(start, "lone leading surrogate in hex escape");
    }
    return std::nullopt;
  }

  std::optional<SyntaxFault> hex4(std::uint32_t& out) {
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size()) return fault_at(pos_, "EOF while parsing a string");
      const int digit = hex_digit(text_[pos_]);
      if (digit < 0) return fault_at(pos_, "invalid escape");
      // Builds the unit most significant digit first: "00e9" gives 0x00E9. Callers start `out` at
      // 0.
      out = out << 4 | static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return std::nullopt;
  }

  std::optional<SyntaxFault> eof_in(char container) const {
    // End-of-input faults sit at the text's size, one past the last byte.
    return fault_at(text_.size(),
                    container == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
  }

  static std::optional<SyntaxFault> fault_at(std::size_t offset, std::string message) {
    return SyntaxFault{offset, std::move(message)};
  }

  void skip_space() {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// Each call builds a fresh Scanner, so calls share no state.
std::optional<SyntaxFault> find_syntax_fault(std::string_view text) { return Scanner(text).run(); }

std::string position_suffix(std::string_view text, std::size_t offset) {
  // Clamped so an offset past the end is placed at the end of the text.
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column =
      line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace tessaframe::core::json
