// The texts of reading errors: values from the input as messages show them,
// and the ReadError of each kind of failure. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/syntax.hpp"

namespace tessaframe::core::json {

// Messages show at most this many bytes of a text from the input, which may
// be megabytes long.
inline constexpr std::size_t kShownBytes = 96;

// A name or variant from the input as an error message shows it: shortened.
std::string shown_name(std::string_view s);

// A string value as an error message shows it: quoted, escaped, shortened.
std::string shown_string(std::string_view s);

// The accepted names of an enumeration: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// A failure found while decoding: where in the padded text (null when the
// source knows no positions) and what.
struct Failure {
  const char* at = nullptr;
  std::string message;
};

// Offset of the first byte of the root value (after leading white space).
std::size_t root_offset(std::string_view text);

// The root of a valid text is not an object: "invalid type: string \"x\",
// expected <expected>", described from the text itself (a scalar root has no
// DOM node when the DOM parser refused the text).
ReadError root_error(std::string_view text, std::string_view expected, bool with_position);

// A decoding failure; `base` is where `text` starts in the parser's copy, so
// that `with_position` can append " at line L column C".
ReadError data_error(std::string_view text, const char* base, const Failure& failure,
                     std::string path, bool with_position);

ReadError syntax_error(std::string_view text, const SyntaxFault& fault);

// The public entry points turn an exception (out of memory) into this error.
ReadError resource_error(const std::exception& e);

}  // namespace tessaframe::core::json
