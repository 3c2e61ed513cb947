/*
 * Checks open_plugin_window payloads and turns them into OpenPluginWindowRequest values. It also
 * copies enforce_wrench_state payloads into WrenchStateRequest values and builds the reply data
 * for both commands. The leaf device index comes from the locator's "Devices" path segments, and
 * the wait timeout is clamped into a fixed range.
 */
#include "ipc/commands/open_plugin_window_request.hpp"

#include <algorithm>
#include <utility>

#include "util/text.hpp"

namespace tessaframe::ipc::commands {

std::optional<std::uint32_t> leaf_device_index_from(const core::DeviceLocator& locator,
                                                    bool prefer_last) {
  std::optional<std::int32_t> index;
  for (const auto& segment : locator.device_path_segments) {
    // Only segments of the Devices kind can supply the index.
    if (segment.kind != core::DevicePathSegmentKind::Devices) continue;
    index = segment.index;
    // Without prefer_last the first Devices segment wins; with it, the last does. For segments
    // Devices 2, another kind, Devices 5, the result is 2 or 5 respectively.
    if (!prefer_last) break;
  }
  if (!index) return std::nullopt;
  // A negative index becomes 0 before the unsigned cast.
  return static_cast<std::uint32_t>(std::max(*index, 0));
}

std::uint64_t clamp_wait_timeout_ms(std::optional<std::uint64_t> requested) {
  // No request gives the default. Otherwise the value is held between the minimum and maximum, so
  // one below the minimum becomes the minimum.
  if (!requested) return kDefaultWaitTimeoutMs;
  return std::clamp(*requested, kMinWaitTimeoutMs, kMaxWaitTimeoutMs);
}

std::expected<OpenPluginWindowRequest, CommandError> build_open_plugin_window_request(
    const core::payload::OpenPluginWindow& payload) {
  // Every refusal here uses snapshot_requires_recapture, not invalid_payload.
  const auto refuse = [](std::string message) {
    return command_error(core::ErrorCode::kSnapshotRequiresRecapture, std::move(message));
  };
  if (!payload.title_instance_ordinal) {
    return refuse("open_plugin_window requires title_instance_ordinal");
  }
  // The key is trimmed, so a key of only whitespace counts as missing. The trimmed key is compared
  // with the locator's key as given.
  const std::string_view key =
      payload.plugin_instance_key ? util::trim(*payload.plugin_instance_key) : std::string_view{};
  if (key.empty()) return refuse("open_plugin_window requires plugin_instance_key");
  if (!payload.device_locator) return refuse("open_plugin_window requires device_locator");
  if (key != payload.device_locator->device_path_key) {
    return refuse(
        "open_plugin_window plugin_instance_key mismatch with device_locator.device_path_key");
  }

  OpenPluginWindowRequest request;
  request.title = payload.title;
  request.x = payload.x;
  request.y = payload.y;
  request.width = payload.w;
  request.height = payload.h;
  request.title_instance_ordinal = payload.title_instance_ordinal;
  request.plugin_instance_key = std::string(key);
  request.wrench_position_index = payload.wrench_position_index;
  request.leaf_device_index =
      leaf_device_index_from(*payload.device_locator, payload.wrench_position_index.has_value());
  request.wait_timeout_ms = clamp_wait_timeout_ms(payload.wait_timeout_ms);
  // Flags left out of the payload default to false.
  request.duplicate_title_group = payload.duplicate_title_group.value_or(false);
  request.allow_bring_to_front = payload.allow_bring_to_front.value_or(false);
  request.desired_open_state = payload.desired_open_state;
  request.visible = payload.visible;
  return request;
}

WrenchStateRequest build_wrench_state_request(const core::payload::EnforceWrenchState& payload) {
  WrenchStateRequest request;
  request.wrench_position_index = payload.wrench_position_index;
  // An absent key becomes an empty string.
  request.plugin_instance_key = payload.plugin_instance_key.value_or("");
  request.leaf_device_index = payload.leaf_device_index;
  request.desired_open = payload.desired_open;
  return request;
}

nlohmann::json open_plugin_window_data(const OpenPluginWindowRequest& request,
                                       const core::DeviceLocator& locator,
                                       const OpenPluginWindowResult& result) {
  nlohmann::json data = nlohmann::json::object();
  data["clicked"] = result.clicked;
  data["repositioned"] = result.repositioned;
  data["reason"] = result.reason;
  data["existing_title"] = core::or_null(result.existing_title);
  data["title"] = request.title;
  data["title_instance_ordinal"] = core::or_null(request.title_instance_ordinal);
  // The reply carries the trimmed key, or an empty string when there is none.
  data["plugin_instance_key"] = request.plugin_instance_key.value_or("");
  data["device_locator"] = core::to_json(locator);
  data["duplicate_title_group"] = request.duplicate_title_group;
  return data;
}

nlohmann::json wrench_state_data(const core::payload::EnforceWrenchState& payload,
                                 const WrenchStateResult& result) {
  nlohmann::json data = nlohmann::json::object();
  data["leaf_device_index"] = payload.leaf_device_index;
  data["plugin_instance_key"] = payload.plugin_instance_key.value_or("");
  data["is_open"] = result.is_open;
  data["action"] = result.action;
  data["confirmed"] = result.confirmed;
  data["attempts"] = result.attempts;
  // A fixed label written into every wrench reply.
  data["wrench_state_source"] = "AXCheckBox/AXValue";
  return data;
}

}  // namespace tessaframe::ipc::commands
