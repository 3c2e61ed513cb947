// Reading one complete JSON text into a typed value: the fast walk over the
// DOM first, the positioned walk on demand only when a failure must be
// placed or the DOM parser refused the text (integers wider than 64 bits).
#pragma once

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/messages.hpp"
#include "core/json/parsed_text.hpp"
#include "core/json/read.hpp"
#include "core/json/reader.hpp"

namespace tessaframe::core::json {

// Reads `text` with `decode(reader, root_value)`, a generic callable that
// fills its own output and returns false on failure (the reader's `failure`
// then says why). `expected` describes the root for a root that is not an
// object. With `with_position` errors carry " at line L column C". Returns
// the error, or nothing on success. Throws std::bad_alloc.
template <typename Decode>
std::optional<ReadError> read_text(std::string_view text, std::string_view expected,
                                   bool with_position, Decode&& decode) {
  ParsedText parsed(text);
  if (parsed.syntax_fault()) return syntax_error(text, *parsed.syntax_fault());
  const std::size_t root_at = root_offset(text);
  if (text[root_at] != '{') return root_error(text, expected, with_position);
  if (const auto* root = parsed.dom_root()) {
    Reader<DomSource> reader;
    simdjson::dom::element value = *root;
    if (decode(reader, value)) return std::nullopt;
    if (!with_position) {
      return data_error(text, parsed.base(), reader.failure.value_or(Failure{}), reader.path,
                        false);
    }
  }
  // On demand: to place the DOM's failure, or because the DOM refused the text.
  simdjson::ondemand::value value;
  if (!parsed.start_on_demand(value)) return root_error(text, expected, with_position);
  Reader<OnDemandSource> reader;
  if (decode(reader, value)) return std::nullopt;
  return data_error(text, parsed.base(), reader.failure.value_or(Failure{}), reader.path,
                    with_position);
}

// One whole text as record T (Record<T> must be visible), errors placed in
// the text. `unknown`, when given, receives the paths of the members read
// past (see Reader::unknown). Never throws.
template <typename T>
std::expected<T, ReadError> read_record(std::string_view json_text,
                                        std::vector<std::string>* unknown = nullptr) {
  try {
    T out;
    auto error = read_text(json_text, Record<T>::name, true, [&](auto& reader, auto& value) {
      out = T{};
      if (unknown != nullptr) unknown->clear();
      reader.unknown = unknown;
      return reader.read(value, out);
    });
    if (error) return std::unexpected(std::move(*error));
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(resource_error(e));
  }
}

}  // namespace tessaframe::core::json
