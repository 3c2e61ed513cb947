// The checked, defaulted requests that open_plugin_window and
// enforce_wrench_state hand to the Accessibility work, and the reply data
// built from that work's results. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/commands.hpp"
#include "core/models.hpp"
#include "ipc/commands/command_result.hpp"

namespace tessaframe::ipc::commands {

inline constexpr std::uint64_t kDefaultWaitTimeoutMs = 3000;
inline constexpr std::uint64_t kMinWaitTimeoutMs = 200;
inline constexpr std::uint64_t kMaxWaitTimeoutMs = 10000;

struct OpenPluginWindowRequest {
  std::string title;  // as received, untrimmed
  std::optional<std::uint32_t> title_instance_ordinal;
  std::optional<std::string> plugin_instance_key;  // trimmed
  std::optional<std::uint32_t> wrench_position_index;
  std::optional<std::uint32_t> leaf_device_index;
  bool duplicate_title_group = false;
  bool allow_bring_to_front = false;
  std::uint64_t wait_timeout_ms = kDefaultWaitTimeoutMs;
  std::optional<bool> desired_open_state;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;

  bool operator==(const OpenPluginWindowRequest&) const = default;
};

struct OpenPluginWindowResult {
  std::string reason;  // empty when opened and placed as asked
  std::optional<std::string> existing_title;
  bool clicked = false;
  bool repositioned = false;
};

struct WrenchStateRequest {
  std::optional<std::uint32_t> wrench_position_index;
  std::string plugin_instance_key;  // empty when absent
  std::uint32_t leaf_device_index = 0;
  std::optional<bool> desired_open;  // absent: read only

  bool operator==(const WrenchStateRequest&) const = default;
};

struct WrenchStateResult {
  std::string action;  // "noop", "press" or "press_retry"
  std::uint32_t attempts = 0;
  bool is_open = false;
  bool confirmed = false;
};

// The device's wrench index from its path: the index of the last "devices"
// segment when `prefer_last`, else of the first, raised to 0 if negative;
// nothing without such a segment.
std::optional<std::uint32_t> leaf_device_index_from(const core::DeviceLocator& locator,
                                                    bool prefer_last);

// 3000 when absent, else clamped to 200..10000.
std::uint64_t clamp_wait_timeout_ms(std::optional<std::uint64_t> requested);

// Checks the plug-in metadata in order and builds the request. Every failure
// is "snapshot_requires_recapture" with the message of the first failed check.
std::expected<OpenPluginWindowRequest, CommandError> build_open_plugin_window_request(
    const core::payload::OpenPluginWindow& payload);

WrenchStateRequest build_wrench_state_request(const core::payload::EnforceWrenchState& payload);

// Reply data of a finished open: the result's flags and texts beside the
// request's identity (`locator` as received).
nlohmann::json open_plugin_window_data(const OpenPluginWindowRequest& request,
                                       const core::DeviceLocator& locator,
                                       const OpenPluginWindowResult& result);

// Reply data of a finished wrench read or enforcement.
nlohmann::json wrench_state_data(const core::payload::EnforceWrenchState& payload,
                                 const WrenchStateResult& result);

}  // namespace tessaframe::ipc::commands
