/*
 * Instantiates read_record for the two records that are read on their own, so callers need only
 * read.hpp.
 */
#include "core/json/read.hpp"

#include "core/json/read_text.hpp"
#include "core/json/records.hpp"

namespace tessaframe::core {

std::expected<LayoutSnapshot, ReadError> read_layout_snapshot(std::string_view json_text) {
  return json::read_record<LayoutSnapshot>(json_text);
}

std::expected<DeviceLocator, ReadError> read_device_locator(std::string_view json_text) {
  return json::read_record<DeviceLocator>(json_text);
}

}  // namespace tessaframe::core
