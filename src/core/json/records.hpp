// How the layout records read from JSON: one table per record, one row per
// member, in the order the struct declares them (see reader.hpp).
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "core/json/reader.hpp"
#include "core/models.hpp"

namespace tessaframe::core::json {

// The position of each name in `names` is the enumerator's integer value, so "devices" reads as
// the kind whose value is 0 and "chains" as the kind whose value is 1.
template <>
struct Enumeration<DevicePathSegmentKind> {
  static constexpr std::array<std::string_view, 2> names = {"devices", "chains"};
  static constexpr std::string_view expected = "`devices` or `chains`";
};
// Pins that index mapping: reordering the enumerators or the name array without the other would
// make the assert fail instead of silently swapping the two kinds.
static_assert(static_cast<int>(DevicePathSegmentKind::Devices) == 0 &&
              static_cast<int>(DevicePathSegmentKind::Chains) == 1);

template <>
struct Record<DevicePathSegment> {
  using T = DevicePathSegment;
  // The same text is passed as `expected` by read_device_locator in json_read.cpp; keep the two
  // strings in step if either is renamed.
  static constexpr std::string_view name = "struct DevicePathSegment";
  // Both members are required, so a segment object must carry a kind and an index.
  static constexpr auto members = std::tuple{
      required("kind", &T::kind),
      required("index", &T::index),
  };
};

template <>
struct Record<DeviceLocator> {
  using T = DeviceLocator;
  static constexpr std::string_view name = "struct DeviceLocator";
  // All four members are required, so a locator missing any of these keys is not accepted as a
  // DeviceLocator.
  static constexpr auto members = std::tuple{
      required("track_group", &T::track_group),
      required("track_index", &T::track_index),
      required("device_path_segments", &T::device_path_segments),
      required("device_path_key", &T::device_path_key),
  };
};

template <>
struct Record<LayoutWindowState> {
  using T = LayoutWindowState;
  static constexpr std::string_view name = "struct LayoutWindowState";
  // The first eight members are required and the last four optional; every required member comes
  // before every optional one.
  static constexpr auto members = std::tuple{
      required("window_id", &T::window_id),
      required("app_name", &T::app_name),
      required("title", &T::title),
      required("x", &T::x),
      required("y", &T::y),
      required("width", &T::width),
      required("height", &T::height),
      required("visible", &T::visible),
      optional("device_locator", &T::device_locator),
      optional("title_instance_ordinal", &T::title_instance_ordinal),
      optional("plugin_instance_key", &T::plugin_instance_key),
      optional("desired_open_state", &T::desired_open_state),
  };
};

template <>
struct Record<DuplicateGroupState> {
  using T = DuplicateGroupState;
  static constexpr std::string_view name = "struct DuplicateGroupState";
  // Every member here is required, including both instance lists and the open mask.
  static constexpr auto members = std::tuple{
      required("track_group", &T::track_group),
      required("track_index", &T::track_index),
      required("title_key", &T::title_key),
      required("instance_locators", &T::instance_locators),
      required("instance_keys", &T::instance_keys),
      required("open_mask", &T::open_mask),
  };
};

template <>
struct Record<DisplayRect> {
  using T = DisplayRect;
  static constexpr std::string_view name = "struct DisplayRect";
  static constexpr auto members = std::tuple{
      required("x", &T::x),
      required("y", &T::y),
      required("width", &T::width),
      required("height", &T::height),
  };
};

template <>
struct Record<LayoutDisplay> {
  using T = LayoutDisplay;
  static constexpr std::string_view name = "struct LayoutDisplay";
  // Both rectangles must be present; neither one falls back to the other.
  static constexpr auto members = std::tuple{
      required("frame", &T::frame),
      required("usable", &T::usable),
  };
};

template <>
struct Record<LayoutSnapshot> {
  using T = LayoutSnapshot;
  // Also passed as `expected` by read_layout_snapshot in json_read.cpp; the two strings should
  // match.
  static constexpr std::string_view name = "struct LayoutSnapshot";
  // Only id, name, created_at and windows must be present; the duplicate members and displays are
  // optional.
  static constexpr auto members = std::tuple{
      required("id", &T::id),
      required("name", &T::name),
      required("created_at", &T::created_at),
      required("windows", &T::windows),
      optional("duplicate_topology", &T::duplicate_topology),
      optional("duplicate_groups", &T::duplicate_groups),
      optional("displays", &T::displays),
  };
};

}  // namespace tessaframe::core::json
