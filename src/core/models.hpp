// Layout records: live windows, saved layouts and the device locators that tie
// a plug-in window to its device. Plain values; copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "util/time.hpp"

namespace tessaframe::core {

// One live window as the window controller reports it (written, never read).
struct WindowInfo {
  std::string id;
  std::string app_name;
  std::string title;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool visible = false;
  bool focused = false;

  bool operator==(const WindowInfo&) const = default;
};

enum class DevicePathSegmentKind { Devices, Chains };

struct DevicePathSegment {
  DevicePathSegmentKind kind = DevicePathSegmentKind::Devices;
  std::int32_t index = 0;

  bool operator==(const DevicePathSegment&) const = default;
};

struct DeviceLocator {
  std::string track_group;
  std::int32_t track_index = 0;
  std::vector<DevicePathSegment> device_path_segments;
  std::string device_path_key;

  bool operator==(const DeviceLocator&) const = default;
};

struct LayoutWindowState {
  std::string window_id;
  std::string app_name;
  std::string title;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool visible = false;
  std::optional<DeviceLocator> device_locator;
  std::optional<std::uint32_t> title_instance_ordinal;
  std::optional<std::string> plugin_instance_key;
  std::optional<bool> desired_open_state;  // carried for the device, never read here

  bool operator==(const LayoutWindowState&) const = default;
};

struct DuplicateGroupState {
  std::string track_group;
  std::int32_t track_index = 0;
  std::string title_key;
  std::vector<DeviceLocator> instance_locators;
  std::vector<std::string> instance_keys;
  std::vector<std::uint8_t> open_mask;

  bool operator==(const DuplicateGroupState&) const = default;
};

// A rectangle of a display as a layout records it, in the coordinates window
// positions use (y grows downward; the main display's top-left is 0,0).
struct DisplayRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const DisplayRect&) const = default;
};

// One display of the arrangement a layout was captured on: its whole frame
// and the part a window may use (below the menu bar, beside the Dock).
struct LayoutDisplay {
  DisplayRect frame;
  DisplayRect usable;

  bool operator==(const LayoutDisplay&) const = default;
};

struct LayoutSnapshot {
  Uuid id;
  std::string name;
  util::UtcInstant created_at;
  std::vector<LayoutWindowState> windows;
  std::optional<nlohmann::json> duplicate_topology;  // opaque; JSON null on input is absent
  std::optional<std::vector<DuplicateGroupState>> duplicate_groups;
  // The displays at capture, main display first; absent in layouts stored
  // before the helper recorded them (JSON null on input is absent).
  std::optional<std::vector<LayoutDisplay>> displays;

  bool operator==(const LayoutSnapshot&) const = default;
};

// JSON trees (objects are std::map, so keys come out in byte order). Optional
// fields are null when absent, except desired_open_state, duplicate_topology,
// duplicate_groups and displays, which are left out.
nlohmann::json to_json(const WindowInfo& window);
nlohmann::json to_json(const DeviceLocator& locator);
nlohmann::json to_json(const LayoutWindowState& window);
nlohmann::json to_json(const DuplicateGroupState& group);
nlohmann::json to_json(const LayoutDisplay& display);
nlohmann::json to_json(const LayoutSnapshot& snapshot);

// The value as JSON, or null when it is absent.
template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}
inline nlohmann::json or_null(const std::optional<DeviceLocator>& locator) {
  return locator ? to_json(*locator) : nlohmann::json(nullptr);
}

}  // namespace tessaframe::core
