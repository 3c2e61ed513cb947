/*
 * Converts the model records into nlohmann::json objects whose member names match the ones the
 * strict readers in json_reader.hpp look for, so a written record reads back. Nested records go
 * through the matching to_json overload. Optional members are either written as null or left out,
 * and the reader treats both as absent.
 */
#include "core/models.hpp"

namespace tessaframe::core {

namespace {

// Every kind other than Devices becomes "chains"; these are the only two variant strings the
// reader accepts for a segment kind.
std::string_view kind_name(DevicePathSegmentKind kind) {
  return kind == DevicePathSegmentKind::Devices ? "devices" : "chains";
}

}  // namespace

nlohmann::json to_json(const WindowInfo& window) {
  return {{"id", window.id},
          {"app_name", window.app_name},
          {"title", window.title},
          {"x", window.x},
          {"y", window.y},
          {"width", window.width},
          {"height", window.height},
          {"visible", window.visible},
          {"focused", window.focused}};
}

// Segments are written inline as {kind, index} objects, the two members the DevicePathSegment
// reader requires.
nlohmann::json to_json(const DeviceLocator& locator) {
  nlohmann::json segments = nlohmann::json::array();
  for (const auto& segment : locator.device_path_segments) {
    segments.push_back({{"kind", kind_name(segment.kind)}, {"index", segment.index}});
  }
  return {{"track_group", locator.track_group},
          {"track_index", locator.track_index},
          {"device_path_segments", std::move(segments)},
          {"device_path_key", locator.device_path_key}};
}

// The first eight members are always written, matching the eight the reader requires (mask 0xFF);
// a missing device locator is written as null, which reads back as absent.
nlohmann::json to_json(const LayoutWindowState& window) {
  nlohmann::json out = {
      {"window_id", window.window_id},
      {"app_name", window.app_name},
      {"title", window.title},
      {"x", window.x},
      {"y", window.y},
      {"width", window.width},
      {"height", window.height},
      {"visible", window.visible},
      {"device_locator", window.device_locator ? to_json(*window.device_locator) : nullptr},
      {"title_instance_ordinal", or_null(window.title_instance_ordinal)},
      {"plugin_instance_key", or_null(window.plugin_instance_key)},
  };
  // Left out when unset rather than written as null; the reader treats both the same.
  if (window.desired_open_state) out["desired_open_state"] = *window.desired_open_state;
  return out;
}

nlohmann::json to_json(const DuplicateGroupState& group) {
  nlohmann::json locators = nlohmann::json::array();
  for (const auto& locator : group.instance_locators) locators.push_back(to_json(locator));
  return {{"track_group", group.track_group},     {"track_index", group.track_index},
          {"title_key", group.title_key},         {"instance_locators", std::move(locators)},
          {"instance_keys", group.instance_keys}, {"open_mask", group.open_mask}};
}

namespace {

nlohmann::json rect_json(const DisplayRect& rect) {
  return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

}  // namespace

nlohmann::json to_json(const LayoutDisplay& display) {
  return {{"frame", rect_json(display.frame)}, {"usable", rect_json(display.usable)}};
}

// id and created_at are written as strings, a formatted UUID and an RFC 3339 time, the forms the
// reader parses them from.
nlohmann::json to_json(const LayoutSnapshot& snapshot) {
  nlohmann::json windows = nlohmann::json::array();
  for (const auto& window : snapshot.windows) windows.push_back(to_json(window));
  nlohmann::json out = {{"id", snapshot.id.to_string()},
                        {"name", snapshot.name},
                        {"created_at", util::format_rfc3339(snapshot.created_at)},
                        {"windows", std::move(windows)}};
  // Each optional member is omitted only when absent, so a present but empty list is still written
  // as [].
  if (snapshot.duplicate_topology) out["duplicate_topology"] = *snapshot.duplicate_topology;
  if (snapshot.duplicate_groups) {
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& group : *snapshot.duplicate_groups) groups.push_back(to_json(group));
    out["duplicate_groups"] = std::move(groups);
  }
  // displays is not among the names the snapshot reader knows, so read_layout_snapshot skips it as
  // an unknown member.
  if (snapshot.displays) {
    nlohmann::json displays = nlohmann::json::array();
    for (const auto& display : *snapshot.displays) displays.push_back(to_json(display));
    out["displays"] = std::move(displays);
  }
  return out;
}

}  // namespace tessaframe::core
