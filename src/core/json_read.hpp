// Strict typed reading of the records and envelopes from JSON text.
//
// Unknown members are ignored; a known member given twice is
// "duplicate field `x`"; a missing required one "missing field `x`"; wrong
// JSON types, fractions for integers and out-of-range integers are refused;
// JSON null for an optional member means absent. Syntax errors are found
// before any type error. Errors read from text name line and column.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/models.hpp"

namespace tessaframe::core {

struct ReadError {
  enum class Kind {
    Syntax,  // the text is not one complete JSON value (HTTP 400)
    Data,    // valid JSON that does not fit the record (HTTP 422)
  };
  Kind kind = Kind::Data;
  // Member names from the root to the deepest tracked member, joined by "."
  // (array positions are not part of it); empty when the fault is at the root.
  std::string path;
  // The reader's description, ending in " at line L column C" when read from text.
  std::string message;
};

std::expected<LayoutSnapshot, ReadError> read_layout_snapshot(std::string_view json_text);
std::expected<DeviceLocator, ReadError> read_device_locator(std::string_view json_text);

}  // namespace tessaframe::core
