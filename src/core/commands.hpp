// Command envelopes and their payload variants, as the device sends them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/read.hpp"
#include "core/models.hpp"
#include "core/uuid.hpp"

namespace tessaframe::core {

enum class CommandType {
  Snapshot,
  Recall,
  Focus,
  ListWindows,
  OpenPluginWindow,
  Health,
  RestoreSnapshot,
  RestoreStateBlob,
  DeleteSnapshot,
  ListSnapshots,
  SetStatus,
  EnforceWrenchState,
  // Takes the payload of a recall (type "recall") and answers what it would
  // do, touching no window.
  PreviewRecall,
};

// The wire name ("list_windows").
std::string_view to_string(CommandType type);

// How a recall drives the windows: the written routine (every window found
// afresh for every step, in order), or the fast one that reads each
// application's windows once per phase and writes only what differs. Same
// plan, same outcomes; the number of calls and the time differ.
enum class RecallStrategy { Written, Fast };

namespace payload {

struct Snapshot {
  std::optional<std::string> name;
};
struct Recall {
  Uuid snapshot_id;
  // "written" or "fast"; absent: written.
  std::optional<RecallStrategy> strategy{};
};
struct Focus {
  std::string window_id;
};
struct ListWindows {};
struct OpenPluginWindow {
  std::string title;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  std::optional<std::int32_t> w;
  std::optional<std::int32_t> h;
  std::optional<std::uint32_t> title_instance_ordinal;
  std::optional<std::string> plugin_instance_key;
  std::optional<DeviceLocator> device_locator;
  std::optional<bool> duplicate_title_group;
  std::optional<bool> allow_bring_to_front;
  std::optional<std::uint64_t> wait_timeout_ms;
  std::optional<bool> desired_open_state;
  std::optional<std::uint32_t> wrench_position_index;
  // false: the window is hidden once it is opened and placed (a recall's
  // needs_opening entry carries the layout's value). Absent: left shown.
  std::optional<bool> visible;
};
struct EnforceWrenchState {
  std::uint32_t leaf_device_index = 0;
  std::optional<bool> desired_open;
  std::optional<std::string> plugin_instance_key;
  std::optional<std::uint32_t> wrench_position_index;
};
struct Health {};
struct RestoreSnapshot {
  LayoutSnapshot snapshot;
};
struct RestoreStateBlob {
  std::string state_json;
};
struct DeleteSnapshot {
  Uuid snapshot_id;
};
struct ListSnapshots {};
struct SetStatus {
  std::string message;
  std::optional<std::uint64_t> clear_after_ms;  // the command uses 5000 when absent
};

}  // namespace payload

// Alternatives in the order of the "type" tag values.
using CommandPayload =
    std::variant<payload::Snapshot, payload::Recall, payload::Focus, payload::ListWindows,
                 payload::OpenPluginWindow, payload::EnforceWrenchState, payload::Health,
                 payload::RestoreSnapshot, payload::RestoreStateBlob, payload::DeleteSnapshot,
                 payload::ListSnapshots, payload::SetStatus>;

struct CommandEnvelope {
  std::string schema_version;
  std::optional<std::string> request_id;
  CommandType command = CommandType::Health;
  std::optional<CommandPayload> payload;
  // Not on the wire: the paths of the members read past as unknown
  // ("payload.width"), at most 16, then one empty entry when there were more.
  std::vector<std::string> unknown_members{};
};

// Parses one envelope. `track_path` fills ReadError::path for data errors
// (the HTTP route reports it); the WebSocket route does not need it.
// Nothing of a refused envelope is returned, not even its request_id.
// Thread-safe; never throws (see json/read.hpp for the reading rules).
std::expected<CommandEnvelope, ReadError> parse_command_envelope(std::string_view json_text,
                                                                 bool track_path = false);

}  // namespace tessaframe::core
