// Finding and placing syntax errors in JSON text (module-private).
//
// The fast validator tells only whether a text is valid; this slower scanner
// runs on its failure path to say what is wrong and where, and decides the
// few cases where the fast validator is narrower than JSON (integers beyond
// 64 bits). Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaframe::core::json {

// Nesting deeper than this is refused, by this scanner and by the fast
// parser. Layouts nest a few levels; the bound keeps the recursive copies and
// writers of opaque members well inside a worker thread's stack.
inline constexpr std::size_t kMaxDepth = 128;

// JSON's insignificant whitespace: space, tab, line feed, carriage return.
inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct SyntaxFault {
  std::size_t offset = 0;  // byte offset of the offending character (size() at end of input)
  std::string message;     // "expected `,` or `}`", "EOF while parsing a string", ...
};

// The first syntax error of `text` read as one complete JSON text, or nothing
// when the text is valid JSON.
std::optional<SyntaxFault> find_syntax_fault(std::string_view text);

// " at line L column C" for a byte offset: 1-based line, 1-based byte column.
std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace tessaframe::core::json
