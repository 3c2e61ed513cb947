/*
 * Binds the command types and payload structs to their JSON wire form. One constexpr table,
 * kCommands, pairs each CommandType with its wire name and the CommandPayload alternative it
 * carries. The command-name array and the payload "type" names are both derived from that table at
 * compile time. Static asserts refuse a table that is out of CommandType order or leaves an
 * alternative unnamed. The json::Enumeration, json::Tagged and json::Record specializations then
 * tell the generic reader how each enum, the tagged payload and each record map to members.
 * parse_command_envelope runs that reader over one envelope.
 */
#include "core/commands.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

#include "core/json/read_text.hpp"
#include "core/json/records.hpp"

namespace tessaframe::core {

namespace {

// Finds the index of Payload in CommandPayload at compile time by recursing over I. A type that is
// not an alternative stops the build with the static_assert's message. For example,
// payload::Recall gives 1 and payload::EnforceWrenchState gives 5.
template <typename Payload, std::size_t I = 0>
constexpr std::size_t payload_index() {
  static_assert(I < std::variant_size_v<CommandPayload>, "not a CommandPayload alternative");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, CommandPayload>, Payload>) {
    return I;
  } else {
    return payload_index<Payload, I + 1>();
  }
}

struct CommandRow {
  CommandType type;
  std::string_view name;  // the "command" on the wire, and the "type" of its payload
  std::size_t payload;    // the CommandPayload alternative the command carries
};

// Every command once, in CommandType order. The payload's "type" names list
// the same words in the order of the CommandPayload alternatives.
constexpr std::array kCommands = {
    CommandRow{CommandType::Snapshot, "snapshot", payload_index<payload::Snapshot>()},
    CommandRow{CommandType::Recall, "recall", payload_index<payload::Recall>()},
    CommandRow{CommandType::Focus, "focus", payload_index<payload::Focus>()},
    CommandRow{CommandType::ListWindows, "list_windows", payload_index<payload::ListWindows>()},
    CommandRow{CommandType::OpenPluginWindow, "open_plugin_window",
               payload_index<payload::OpenPluginWindow>()},
    CommandRow{CommandType::Health, "health", payload_index<payload::Health>()},
    CommandRow{CommandType::RestoreSnapshot, "restore_snapshot",
               payload_index<payload::RestoreSnapshot>()},
    CommandRow{CommandType::RestoreStateBlob, "restore_state_blob",
               payload_index<payload::RestoreStateBlob>()},
    CommandRow{CommandType::DeleteSnapshot, "delete_snapshot",
               payload_index<payload::DeleteSnapshot>()},
    CommandRow{CommandType::ListSnapshots, "list_snapshots",
               payload_index<payload::ListSnapshots>()},
    CommandRow{CommandType::SetStatus, "set_status", payload_index<payload::SetStatus>()},
    CommandRow{CommandType::EnforceWrenchState, "enforce_wrench_state",
               payload_index<payload::EnforceWrenchState>()},
    // Shares the recall payload, so that a device sends one payload either way;
    // the first row of a payload names its "type".
    CommandRow{CommandType::PreviewRecall, "preview_recall", payload_index<payload::Recall>()},
};

using Names = std::array<std::string_view, kCommands.size()>;

// Indexed by CommandType value, which holds only because rows_in_type_order is asserted below.
constexpr Names kCommandNames = [] {
  Names names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

using VariantNames = std::array<std::string_view, std::variant_size_v<CommandPayload>>;

// Each alternative takes the name of the first row that carries it. Recall is therefore named
// "recall", and preview_recall, which shares it, adds no name. Slots are indexed by alternative
// position, so EnforceWrenchState fills slot 5 here although it is the twelfth command.
constexpr VariantNames kVariantNames = [] {
  VariantNames names{};
  for (const auto& command : kCommands) {
    if (names[command.payload].empty()) names[command.payload] = command.name;
  }
  return names;
}();

// Requires row i to carry CommandType i; to_string depends on this to look a name up by the enum's
// value.
constexpr bool rows_in_type_order() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommands[i].type != static_cast<CommandType>(i)) return false;
  }
  return true;
}

static_assert(rows_in_type_order(), "one row per CommandType, in its order");
// Fails the build when some alternative has no row, since its "type" name would be left empty.
static_assert(std::ranges::none_of(kVariantNames,
                                   [](std::string_view name) { return name.empty(); }),
              "every CommandPayload alternative belongs to one command");

}  // namespace

namespace json {

template <>
struct Enumeration<CommandType> {
  static constexpr const Names& names = kCommandNames;
  static constexpr std::string_view expected = "variant identifier";
};

template <>
struct Tagged<CommandPayload> {
  // The payload is one object whose "type" member picks the alternative by kVariantNames. For
  // example, {"type":"focus","window_id":"…"} selects payload::Focus.
  static constexpr std::string_view tag = "type";
  static constexpr std::string_view name = "internally tagged enum CommandPayload";
  static constexpr const VariantNames& names = kVariantNames;
};

// The payload variants' members sit beside "type" in one object, so they
// need no name of their own.
template <>
struct Record<payload::Snapshot> {
  static constexpr auto members = std::tuple{optional("name", &payload::Snapshot::name)};
};

template <>
struct Enumeration<RecallStrategy> {
  static constexpr std::array<std::string_view, 2> names = {"written", "fast"};
  static constexpr std::string_view expected = "`written` or `fast`";
};
// The names above are matched by position, so the enum values must stay 0 and 1 in this order.
static_assert(static_cast<int>(RecallStrategy::Written) == 0 &&
              static_cast<int>(RecallStrategy::Fast) == 1);

template <>
struct Record<payload::Recall> {
  static constexpr auto members =
      std::tuple{required("snapshot_id", &payload::Recall::snapshot_id),
                 optional("strategy", &payload::Recall::strategy)};
};

template <>
struct Record<payload::Focus> {
  static constexpr auto members = std::tuple{required("window_id", &payload::Focus::window_id)};
};

template <>
struct Record<payload::ListWindows> {
  // No members: the whole payload is {"type":"list_windows"}.
  static constexpr auto members = std::tuple{};
};

template <>
struct Record<payload::OpenPluginWindow> {
  using T = payload::OpenPluginWindow;
  static constexpr auto members = std::tuple{
      required("title", &T::title),
      optional("x", &T::x),
      optional("y", &T::y),
      optional("w", &T::w),
      optional("h", &T::h),
      optional("title_instance_ordinal", &T::title_instance_ordinal),
      optional("plugin_instance_key", &T::plugin_instance_key),
      optional("device_locator", &T::device_locator),
      optional("duplicate_title_group", &T::duplicate_title_group),
      optional("allow_bring_to_front", &T::allow_bring_to_front),
      optional("wait_timeout_ms", &T::wait_timeout_ms),
      optional("desired_open_state", &T::desired_open_state),
      optional("wrench_position_index", &T::wrench_position_index),
      optional("visible", &T::visible),
  };
};

template <>
struct Record<payload::EnforceWrenchState> {
  using T = payload::EnforceWrenchState;
  static constexpr auto members = std::tuple{
      required("leaf_device_index", &T::leaf_device_index),
      optional("desired_open", &T::desired_open),
      optional("plugin_instance_key", &T::plugin_instance_key),
      optional("wrench_position_index", &T::wrench_position_index),
  };
};

template <>
struct Record<payload::Health> {
  static constexpr auto members = std::tuple{};
};

template <>
struct Record<payload::RestoreSnapshot> {
  static constexpr auto members =
      std::tuple{required("snapshot", &payload::RestoreSnapshot::snapshot)};
};

template <>
struct Record<payload::RestoreStateBlob> {
  static constexpr auto members =
      std::tuple{required("state_json", &payload::RestoreStateBlob::state_json)};
};

template <>
struct Record<payload::DeleteSnapshot> {
  static constexpr auto members =
      std::tuple{required("snapshot_id", &payload::DeleteSnapshot::snapshot_id)};
};

template <>
struct Record<payload::ListSnapshots> {
  static constexpr auto members = std::tuple{};
};

template <>
struct Record<payload::SetStatus> {
  using T = payload::SetStatus;
  static constexpr auto members = std::tuple{
      required("message", &T::message),
      optional("clear_after_ms", &T::clear_after_ms),
  };
};

template <>
struct Record<CommandEnvelope> {
  using T = CommandEnvelope;
  static constexpr std::string_view name = "struct CommandEnvelope";
  // Errors name the envelope member they arose in (never deeper).
  static constexpr bool tracks_path = true;
  // schema_version and command must be present; an absent payload leaves the optional empty.
  static constexpr auto members = std::tuple{
      required("schema_version", &T::schema_version),
      optional("request_id", &T::request_id),
      required("command", &T::command),
      optional("payload", &T::payload),
  };
};

}  // namespace json

// A value outside the table, such as one cast from an out-of-range integer, gets "unknown" instead
// of indexing past the array.
std::string_view to_string(CommandType type) {
  const auto index = static_cast<std::size_t>(type);
  return index < kCommandNames.size() ? kCommandNames[index] : std::string_view("unknown");
}

// Unknown members are gathered into a local list and attached only to an envelope that parsed.
// Without track_path the error's path is cleared, so the two routes receive the same error apart
// from that path.
std::expected<CommandEnvelope, ReadError> parse_command_envelope(std::string_view json_text,
                                                                 bool track_path) {
  std::vector<std::string> unknown;
  auto envelope = json::read_record<CommandEnvelope>(json_text, &unknown);
  if (!envelope && !track_path) envelope.error().path.clear();
  if (envelope) envelope->unknown_members = std::move(unknown);
  return envelope;
}

}  // namespace tessaframe::core
