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
#include "platform/ax/plugin_window.hpp"
#include "platform/ax/wrench.hpp"

namespace tessaframe::ipc::commands {

inline constexpr std::uint64_t kDefaultWaitTimeoutMs = 3000;
inline constexpr std::uint64_t kMinWaitTimeoutMs = 200;
inline constexpr std::uint64_t kMaxWaitTimeoutMs = 10000;

// The records of the Accessibility work that these commands hand over.
using platform::ax::OpenPluginWindowRequest;
using platform::ax::OpenPluginWindowResult;
using platform::ax::WrenchStateRequest;
using platform::ax::WrenchStateResult;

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
