// JSON fragments for log lines. A log line keeps its keys in a fixed order
// and may repeat a field name, which no JSON tree type preserves, so the line
// is assembled from pieces; every string and number in it is still written by
// nlohmann::json. Pure functions; they throw only std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

#include "log/log.hpp"

namespace tessaframe::log::detail {

// Appends `text` as a JSON string; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// Appends `"name":value` for one field.
void append_field(std::string& out, const Field& field);

// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view level_name(Level level);

}  // namespace tessaframe::log::detail
