/*
 * Turns one parsed envelope into one reply. dispatch_command refuses an unsupported schema, turns
 * unknown members into warnings, points its copy of the state at a local warning list, and hands
 * off to route. route checks the payload variant for the command type and awaits its handler, and
 * any exception becomes an internal error. Health is built two ways: health_data makes a JSON
 * document, and health_data_text writes the same keys by hand for GET /health and
 * immediate_reply_text. The description's prepared text goes on either side of the written
 * members, so the keys stay in byte order.
 */
#include "ipc/commands/dispatcher.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "ipc/commands/layout_commands.hpp"
#include "ipc/commands/recall/recall.hpp"
#include "ipc/commands/window_commands.hpp"
#include "util/time.hpp"

namespace tessaframe::ipc::commands {

namespace {

// The only version accepted. dispatch_command answers any other with unsupported_schema, and
// immediate_reply_text leaves such envelopes to it.
constexpr std::string_view kSupportedSchema = "1.0";

// The payload as the variant a command needs; nothing when it is absent or
// another variant (the command alone decides which variant is right).
template <typename T>
std::optional<T> take_payload(core::CommandEnvelope& envelope) {
  // The payload is moved out of the envelope, so each route case takes it at most once.
  if (!envelope.payload) return std::nullopt;
  if (auto* p = std::get_if<T>(&*envelope.payload)) return std::move(*p);
  return std::nullopt;
}

std::unexpected<CommandError> invalid_payload(std::string message) {
  return command_error(core::ErrorCode::kInvalidPayload, std::move(message));
}

// The state and envelope are taken by value. Each case either refuses with invalid_payload before
// its handler runs, or awaits the handler and returns its result unchanged.
boost::asio::awaitable<CommandResult> route(AppState state, core::CommandEnvelope envelope) {
  using core::CommandType;
  namespace payload = core::payload;
  switch (envelope.command) {
    case CommandType::Health:
      co_return health_data(accessibility_trusted(state), util::now_utc(), state.description.get());

    case CommandType::Snapshot: {
      auto p = take_payload<payload::Snapshot>(envelope);
      // Snapshot may come without a payload (the handler then uses its default name), but a
      // payload of another variant is refused. With no payload, p and envelope.payload are both
      // empty and the handler gets nullopt. With a Recall payload, p is empty while
      // envelope.payload is not, so the command is refused.
      if (envelope.payload && !p) {
        co_return invalid_payload("snapshot command requires snapshot payload");
      }
      co_return co_await snapshot_command(std::move(state), std::move(p));
    }

    case CommandType::Recall: {
      auto p = take_payload<payload::Recall>(envelope);
      if (!p) co_return invalid_payload("recall command requires snapshot_id");
      co_return co_await recall_command(std::move(state), std::move(*p));
    }

    case CommandType::PreviewRecall: {
      auto p = take_payload<payload::Recall>(envelope);
      if (!p) co_return invalid_payload("preview_recall command requires snapshot_id");
      // Preview takes the same Recall payload and handler as recall and differs only in the mode
      // passed.
      co_return co_await recall_command(std::move(state), std::move(*p), RecallMode::Preview);
    }

    case CommandType::Focus: {
      auto p = take_payload<payload::Focus>(envelope);
      if (!p) co_return invalid_payload("focus command requires window_id");
      co_return co_await focus_command(std::move(state), std::move(*p));
    }

    case CommandType::ListWindows: {
      // Accepts no payload or a ListWindows one. The taken value is only tested and then dropped.
      if (envelope.payload && !take_payload<payload::ListWindows>(envelope)) {
        co_return invalid_payload("list_windows command does not accept this payload type");
      }
      co_return co_await list_windows_command(std::move(state));
    }

    case CommandType::OpenPluginWindow: {
      auto p = take_payload<payload::OpenPluginWindow>(envelope);
      if (!p) {
        co_return invalid_payload("open_plugin_window requires type=open_plugin_window and title");
      }
      co_return co_await open_plugin_window_command(std::move(state), std::move(*p));
    }

    case CommandType::RestoreSnapshot: {
      auto p = take_payload<payload::RestoreSnapshot>(envelope);
      if (!p) co_return invalid_payload("restore_snapshot requires a snapshot object");
      co_return co_await restore_snapshot_command(std::move(state), std::move(*p));
    }

    case CommandType::RestoreStateBlob: {
      auto p = take_payload<payload::RestoreStateBlob>(envelope);
      if (!p) co_return invalid_payload("restore_state_blob requires state_json");
      co_return co_await restore_state_blob_command(std::move(state), std::move(*p));
    }

    case CommandType::DeleteSnapshot: {
      auto p = take_payload<payload::DeleteSnapshot>(envelope);
      if (!p) co_return invalid_payload("delete_snapshot requires snapshot_id");
      co_return co_await delete_snapshot_command(std::move(state), std::move(*p));
    }

    case CommandType::ListSnapshots:
      co_return co_await list_snapshots_command(std::move(state));

    case CommandType::SetStatus: {
      auto p = take_payload<payload::SetStatus>(envelope);
      if (!p) co_return invalid_payload("set_status requires a SetStatus payload");
      // set_status is called without co_await and reads the state in this frame.
      co_return set_status(state, *p);
    }

    case CommandType::EnforceWrenchState: {
      auto p = take_payload<payload::EnforceWrenchState>(envelope);
      if (!p) {
        co_return invalid_payload(
            "enforce_wrench_state requires type=enforce_wrench_state and leaf_device_index");
      }
      co_return co_await enforce_wrench_state_command(std::move(state), std::move(*p));
    }
  }
  // Only reachable with a value outside the enumeration.
  co_return invalid_payload("unknown command");
}

}  // namespace

// A state without a trust cache reports false and never checks.
bool accessibility_trusted(const AppState& state) {
  return state.trust != nullptr && state.trust->trusted();
}

nlohmann::json health_data(bool accessibility_trusted, util::Timestamp now,
                           const HelperDescription* description) {
  // The description's members come first. The written keys are assigned after them, so the written
  // values win on any key they share.
  nlohmann::json data =
      description ? description->members(accessibility_trusted) : nlohmann::json::object();
  data["accessibility_trusted"] = accessibility_trusted;
  data["service"] = "tessaframe";
  data["status"] = "healthy";
  data["timestamp"] = util::format_rfc3339(now);
  return data;
}

namespace {

// health_data's document as text, keys in byte order as the document writes
// them. The timestamp is digits and punctuation only: nothing to escape.
std::string health_data_text(bool accessibility_trusted, util::Timestamp now,
                             const HelperDescription* description) {
  // Keys appear in the same byte order that health_data's document is dumped in. before_service
  // adds the description's members below "service" and after_timestamp those at or above
  // "timestamp", so the text matches health_data's dump byte for byte.
  std::string text = R"({"accessibility_trusted":)";
  text += accessibility_trusted ? "true" : "false";
  if (description) text += description->before_service(accessibility_trusted);
  text += R"(,"service":"tessaframe","status":"healthy","timestamp":")";
  text += util::format_rfc3339(now);
  text += '"';
  if (description) text += description->after_timestamp();
  text += '}';
  return text;
}

}  // namespace

std::string health_envelope_text(bool accessibility_trusted, util::Timestamp now,
                                 const HelperDescription* description) {
  return ok_envelope_text(std::nullopt,
                          health_data_text(accessibility_trusted, now, description));
}

std::optional<std::string> immediate_reply_text(const AppState& state,
                                                const core::CommandEnvelope& envelope,
                                                util::Timestamp now) {
  // Only health is answered here, and only when dispatch_command would add nothing: the schema is
  // supported and there are no unknown-member warnings. Everything else goes through the
  // coroutine.
  if (envelope.command != core::CommandType::Health || envelope.schema_version != kSupportedSchema ||
      !envelope.unknown_members.empty()) {
    return std::nullopt;
  }
  // The request_id is echoed from the envelope, as dispatch_command does.
  return ok_envelope_text(envelope.request_id, health_data_text(accessibility_trusted(state), now,
                                                                state.description.get()));
}

CommandError map_controller_error(const core::WindowControllerError& error) {
  // Both the code and the message come from the controller error, so handlers do no mapping of
  // their own.
  return CommandError{error.code(), error.message};
}

boost::asio::awaitable<ResponseEnvelope> dispatch_command(AppState state,
                                                          core::CommandEnvelope envelope) {
  // Copied before the envelope is moved into route, so every reply path still has it.
  auto request_id = envelope.request_id;
  // Checked first, so an unsupported envelope gets no unknown-member warnings.
  if (envelope.schema_version != kSupportedSchema) {
    co_return ResponseEnvelope::error(std::move(request_id), core::ErrorCode::kUnsupportedSchema,
                                      "Only schema_version 1.0 is supported");
  }
  // Collected in this frame, which outlives the command: the handlers reach
  // it through their copy of the state.
  std::vector<Warning> warnings;
  for (const std::string& path : envelope.unknown_members) {
    // An empty path gets a generic warning. For example, unknown_members {"payload.foo", ""} gives
    // two warnings: one naming `payload.foo` and one saying more were ignored.
    if (path.empty()) {
      warnings.push_back({kWarnUnknownMember, "more unknown members were ignored"});
    } else {
      warnings.push_back({kWarnUnknownMember, "unknown member `" + path + "` was ignored"});
    }
  }
  // The pointer reaches handlers through the state copy passed to route. It stays valid because
  // route is awaited here, inside this frame.
  state.warnings = &warnings;
  CommandResult result;
  try {
    result = co_await route(std::move(state), std::move(envelope));
  } catch (const std::exception& e) {
    // Handlers report errors as values; this only catches the unforeseen
    // (allocation failure, a JSON library throw), so that the peer still gets
    // its one reply and the session goes on.
    result = command_error(core::ErrorCode::kInternalError, std::string("command failed: ") + e.what());
  } catch (...) {
    result = command_error(core::ErrorCode::kInternalError, "command failed: unknown exception");
  }
  // Warnings are attached whether the result is data, an error, or a caught exception.
  ResponseEnvelope reply =
      result ? ResponseEnvelope::ok(std::move(request_id), std::move(*result))
             : ResponseEnvelope::error(std::move(request_id), result.error().code,
                                       std::move(result.error().message));
  reply.warnings = std::move(warnings);
  co_return reply;
}

}  // namespace tessaframe::ipc::commands
