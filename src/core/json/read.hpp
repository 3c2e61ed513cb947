// Strict typed reading of the records and envelopes from JSON text.
//
// Unknown members are ignored; a known member given twice is
// "duplicate field `x`"; a missing required one "missing field `x`"; wrong
// JSON types, fractions for integers and out-of-range integers are refused;
// JSON null for an optional member means absent. Syntax errors are found
// before any type error. Errors read from text name line and column (1-based
// line, 1-based byte column of the offending value or member name).
//
// Thread-safe: calls share nothing but per-thread parse buffers, which are
// kept between calls for texts up to 16 MiB. Never throws.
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
  // For envelopes read with path tracking: the envelope member in which the
  // failure lies: "schema_version", "request_id", "command" or "payload",
  // never deeper (the payload is a tagged union, not tracked inside, so a bad
  // "type" or a bad member anywhere in it is "payload"). Empty when the fault
  // is at the root (the root is not an object, a required envelope member is
  // missing, an envelope member is given twice), for syntax errors, for
  // records other than envelopes, and when tracking is off.
  std::string path;
  // The reader's description, ending in " at line L column C" when read from text.
  std::string message;
};

std::expected<LayoutSnapshot, ReadError> read_layout_snapshot(std::string_view json_text);
std::expected<DeviceLocator, ReadError> read_device_locator(std::string_view json_text);

}  // namespace tessaframe::core
