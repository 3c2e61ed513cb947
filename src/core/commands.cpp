#include "core/commands.hpp"

#include <array>

#include "core/json_reader.hpp"

namespace tessaframe::core {

namespace {

using json_detail::Kind;

// Wire names in CommandType order.
constexpr std::array<std::string_view, 12> kCommandNames = {"snapshot",
                                                            "recall",
                                                            "focus",
                                                            "list_windows",
                                                            "open_plugin_window",
                                                            "health",
                                                            "restore_snapshot",
                                                            "restore_state_blob",
                                                            "delete_snapshot",
                                                            "list_snapshots",
                                                            "set_status",
                                                            "enforce_wrench_state"};

// Payload "type" names in CommandPayload alternative order.
constexpr std::array<std::string_view, 12> kVariantNames = {"snapshot",
                                                            "recall",
                                                            "focus",
                                                            "list_windows",
                                                            "open_plugin_window",
                                                            "enforce_wrench_state",
                                                            "health",
                                                            "restore_snapshot",
                                                            "restore_state_blob",
                                                            "delete_snapshot",
                                                            "list_snapshots",
                                                            "set_status"};

static_assert(kVariantNames.size() == std::variant_size_v<CommandPayload>);

template <std::size_t N>
std::string one_of(const std::array<std::string_view, N>& names) {
  std::string text = "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) text += ", ";
    text += "`";
    text += names[i];
    text += "`";
  }
  return text;
}

// A string naming one of `names`; its index in `index`.
template <typename Reader, typename Value, std::size_t N>
bool read_name(Reader& r, Value& v, const std::array<std::string_view, N>& names,
               std::size_t& index) {
  const char* at = Reader::SourceType::where(v);
  if (Reader::SourceType::kind(v) != Kind::String) {
    return r.invalid_type(v, at, "variant identifier");
  }
  std::string_view s;
  if (!Reader::SourceType::string(v, s)) return r.broken(at);
  index = json_detail::index_of(names, s);
  if (index == N) {
    return r.fail(
        at, "unknown variant `" + json_detail::shown_name(s) + "`, expected " + one_of(names));
  }
  return true;
}

// Payloads with one member: read it into a fresh Payload. `required` is the
// members() mask: 1 when the member must be present, 0 when it may be absent.
template <typename Value, typename Reader, typename Payload, typename Member>
bool read_single_member(Reader& r, typename Reader::Object& object, const char* at,
                        std::string_view name, std::uint32_t required, Member Payload::*member,
                        CommandPayload& out) {
  Payload p;
  const std::array<std::string_view, 1> names = {name};
  if (!r.members(object, at, names, required,
                 [&](std::size_t, Value& m) { return r.read(m, p.*member); }))
    return false;
  out = std::move(p);
  return true;
}

template <typename Reader, typename Value>
bool read_variant(Reader& r, typename Reader::Object& object, const char* at, std::size_t variant,
                  CommandPayload& out) {
  switch (variant) {
    case 0:
      return read_single_member<Value>(r, object, at, "name", 0, &payload::Snapshot::name, out);
    case 1:
      return read_single_member<Value>(r, object, at, "snapshot_id", 1,
                                       &payload::Recall::snapshot_id, out);
    case 2:
      return read_single_member<Value>(r, object, at, "window_id", 1, &payload::Focus::window_id,
                                       out);
    case 3:
      out = payload::ListWindows{};
      return true;
    case 4: {
      payload::OpenPluginWindow p;
      static constexpr std::array<std::string_view, 13> kNames = {"title",
                                                                  "x",
                                                                  "y",
                                                                  "w",
                                                                  "h",
                                                                  "title_instance_ordinal",
                                                                  "plugin_instance_key",
                                                                  "device_locator",
                                                                  "duplicate_title_group",
                                                                  "allow_bring_to_front",
                                                                  "wait_timeout_ms",
                                                                  "desired_open_state",
                                                                  "wrench_position_index"};
      const bool ok = r.members(object, at, kNames, 1, [&](std::size_t i, Value& m) {
        switch (i) {
          case 0:
            return r.read(m, p.title);
          case 1:
            return r.read(m, p.x);
          case 2:
            return r.read(m, p.y);
          case 3:
            return r.read(m, p.w);
          case 4:
            return r.read(m, p.h);
          case 5:
            return r.read(m, p.title_instance_ordinal);
          case 6:
            return r.read(m, p.plugin_instance_key);
          case 7:
            return r.read(m, p.device_locator);
          case 8:
            return r.read(m, p.duplicate_title_group);
          case 9:
            return r.read(m, p.allow_bring_to_front);
          case 10:
            return r.read(m, p.wait_timeout_ms);
          case 11:
            return r.read(m, p.desired_open_state);
          default:
            return r.read(m, p.wrench_position_index);
        }
      });
      if (!ok) return false;
      out = std::move(p);
      return true;
    }
    case 5: {
      payload::EnforceWrenchState p;
      static constexpr std::array<std::string_view, 4> kNames = {
          "leaf_device_index", "desired_open", "plugin_instance_key", "wrench_position_index"};
      const bool ok = r.members(object, at, kNames, 1, [&](std::size_t i, Value& m) {
        switch (i) {
          case 0:
            return r.read(m, p.leaf_device_index);
          case 1:
            return r.read(m, p.desired_open);
          case 2:
            return r.read(m, p.plugin_instance_key);
          default:
            return r.read(m, p.wrench_position_index);
        }
      });
      if (!ok) return false;
      out = std::move(p);
      return true;
    }
    case 6:
      out = payload::Health{};
      return true;
    case 7:
      return read_single_member<Value>(r, object, at, "snapshot", 1,
                                       &payload::RestoreSnapshot::snapshot, out);
    case 8:
      return read_single_member<Value>(r, object, at, "state_json", 1,
                                       &payload::RestoreStateBlob::state_json, out);
    case 9:
      return read_single_member<Value>(r, object, at, "snapshot_id", 1,
                                       &payload::DeleteSnapshot::snapshot_id, out);
    case 10:
      out = payload::ListSnapshots{};
      return true;
    default: {
      payload::SetStatus p;
      static constexpr std::array<std::string_view, 2> kNames = {"message", "clear_after_ms"};
      const bool ok = r.members(object, at, kNames, 1, [&](std::size_t i, Value& m) {
        return i == 0 ? r.read(m, p.message) : r.read(m, p.clear_after_ms);
      });
      if (!ok) return false;
      out = std::move(p);
      return true;
    }
  }
}

// The payload is tagged by its "type" member, which may stand anywhere in
// the object: one pass finds it, a second reads the variant's members.
template <typename Reader, typename Value>
bool read_payload(Reader& r, Value& v, std::optional<CommandPayload>& out) {
  using Source = typename Reader::SourceType;
  if (Source::kind(v) == Kind::Null) {
    out.reset();
    return true;
  }
  const char* at = Source::where(v);
  if (Source::kind(v) != Kind::Object) {
    return r.invalid_type(v, at, "internally tagged enum CommandPayload");
  }
  typename Reader::Object object;
  if (!Source::object(v, object)) return r.broken(at);
  std::optional<std::size_t> variant;
  const bool ok = Source::fields(object, [&](std::string_view key, const char* key_at, Value& m) {
    if (key != "type") return true;
    if (variant) return r.fail(key_at, "duplicate field `type`");
    std::size_t index = 0;
    if (!read_name(r, m, kVariantNames, index)) return false;
    variant = index;
    return true;
  });
  if (!ok) return r.failure ? false : r.broken(at);
  if (!variant) return r.fail(at, "missing field `type`");
  if (!Source::rewind(object)) return r.broken(at);
  CommandPayload payload;
  if (!read_variant<Reader, Value>(r, object, at, *variant, payload)) return false;
  out = std::move(payload);
  return true;
}

template <typename Reader, typename Value>
bool read_envelope(Reader& r, Value& v, CommandEnvelope& out) {
  static constexpr std::array<std::string_view, 4> kNames = {"schema_version", "request_id",
                                                             "command", "payload"};
  return r.record(v, "struct CommandEnvelope", kNames, 0b101, [&](std::size_t i, Value& m) {
    // The path names the member being read; a failure leaves it set.
    r.path = kNames[i];
    bool ok = false;
    switch (i) {
      case 0:
        ok = r.read(m, out.schema_version);
        break;
      case 1:
        ok = r.read(m, out.request_id);
        break;
      case 2: {
        std::size_t index = 0;
        ok = read_name(r, m, kCommandNames, index);
        if (ok) out.command = static_cast<CommandType>(index);
        break;
      }
      default:
        ok = read_payload(r, m, out.payload);
        break;
    }
    if (ok) r.path.clear();
    return ok;
  });
}

}  // namespace

std::string_view to_string(CommandType type) {
  const auto index = static_cast<std::size_t>(type);
  return index < kCommandNames.size() ? kCommandNames[index] : std::string_view("unknown");
}

std::expected<CommandEnvelope, ReadError> parse_command_envelope(std::string_view json_text,
                                                                 bool track_path) {
  try {
    CommandEnvelope out;
    auto error = json_detail::read_text(json_text, "struct CommandEnvelope", true,
                                        [&](auto& reader, auto& value) {
                                          out = CommandEnvelope{};
                                          return read_envelope(reader, value, out);
                                        });
    if (error) {
      if (!track_path) error->path.clear();
      return std::unexpected(std::move(*error));
    }
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(json_detail::resource_error(e));
  }
}

}  // namespace tessaframe::core
