/*
 * Checks parse_command_envelope against the wire format: every command name, the optional request
 * id and payload, each payload variant, and, for refused texts, the error kind, the member path
 * and the exact wording. envelope() wraps a command and raw payload JSON in an outer object with
 * schema 1.0 and request_id r1. Error messages end with a line-and-column suffix; most cases strip
 * it with without_position, and the last test compares a full message including its position.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/commands.hpp"
#include "support/reader_messages.hpp"

namespace tessaframe::core {
namespace {

using tessaframe::testing::without_position;

// The payload is spliced in as raw text, not quoted, so callers can pass any JSON value, even a
// bare string.
std::string envelope(std::string_view command, std::string_view payload) {
  std::string text = R"({"schema_version":"1.0","request_id":"r1","command":")";
  text += command;
  text += R"(","payload":)";
  text += payload;
  text += "}";
  return text;
}

// A complete snapshot object for the restore_snapshot case; only the first window's title is
// checked there.
constexpr std::string_view kSnapshot =
    R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"Mix","created_at":"2024-05-01T09:30:00Z",)"
    R"("windows":[{"window_id":"w","app_name":"Live","title":"1/R","x":1,"y":2,"width":3,"height":4,)"
    R"("visible":false}]})";

// Relies on CommandType's enumerators 0 to 11 following the order of names. Each name must print
// through to_string and parse back from an envelope holding only schema_version and command.
TEST(CommandEnvelopeTest, NamesEveryCommandOnTheWire) {
  const char* names[] = {"snapshot",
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
  // The bound 12 must match the length of names.
  for (int i = 0; i < 12; ++i) {
    const auto type = static_cast<CommandType>(i);
    EXPECT_EQ(to_string(type), names[i]);
    const auto parsed = parse_command_envelope(
        std::string(R"({"schema_version":"1.0","command":")") + names[i] + "\"}");
    ASSERT_TRUE(parsed.has_value()) << names[i];
    EXPECT_EQ(parsed->command, type);
  }
}

TEST(CommandEnvelopeTest, MinimalEnvelopeHasNoRequestIdAndNoPayload) {
  // The second text shows that member order is free, that null request_id and payload read as
  // absent, and that an unknown member like x is ignored.
  for (
      const char* text :
      {R"({"schema_version":"1.0","command":"health"})",
       R"({"command":"health","request_id":null,"payload":null,"schema_version":"1.0","x":[{}]})"}) {
    SCOPED_TRACE(text);
    const auto parsed = parse_command_envelope(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->schema_version, "1.0");
    EXPECT_FALSE(parsed->request_id.has_value());
    EXPECT_FALSE(parsed->payload.has_value());
  }
}

TEST(CommandEnvelopeTest, ReadsEachPayloadVariant) {
  struct Case {
    std::string text;
    void (*check)(const CommandEnvelope&);
  };
  // Each case pairs a text with a check. The loop asserts the parse succeeded and that a payload
  // is present before running the check.
  const Case cases[] = {
      // "type" may come after the members, and unknown members are ignored.
      {envelope("focus", R"({"window_id":"Live:Main:0","extra":{"a":[1]},"type":"focus"})"),
       [](const CommandEnvelope& e) {
         EXPECT_EQ(std::get<payload::Focus>(*e.payload).window_id, "Live:Main:0");
         EXPECT_EQ(e.request_id, "r1");
       }},
      // An integer wider than 64 bits in an ignored member changes nothing.
      {envelope("focus", R"({"window_id":"w","n":[100000000000000000000000],"type":"focus"})"),
       [](const CommandEnvelope& e) {
         EXPECT_EQ(std::get<payload::Focus>(*e.payload).window_id, "w");
       }},
      {envelope("snapshot", R"({"type":"snapshot"})"),
       [](const CommandEnvelope& e) {
         EXPECT_FALSE(std::get<payload::Snapshot>(*e.payload).name);
       }},
      {envelope("snapshot", R"({"type":"snapshot","name":""})"),
       [](const CommandEnvelope& e) {
         EXPECT_EQ(std::get<payload::Snapshot>(*e.payload).name, "");
       }},
      {envelope(
           "recall",
           R"({"type":"recall","snapshot_id":"urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8"})"),
       [](const CommandEnvelope& e) {
         EXPECT_EQ(std::get<payload::Recall>(*e.payload).snapshot_id.to_string(),
                   "67e55044-10b1-426f-9247-bb680e5fe0c8");
       }},
      {envelope(
           "open_plugin_window",
           R"({"type":"open_plugin_window","title":"1-Audio/Reverb","x":-40,"y":0,"w":640,"h":2147483647,)"
           R"("title_instance_ordinal":0,"plugin_instance_key":"k","device_locator":{"track_group":"t",)"
           R"("track_index":0,"device_path_segments":[{"kind":"chains","index":0}],"device_path_key":"k"},)"
           R"("duplicate_title_group":true,"allow_bring_to_front":false,"wait_timeout_ms":18446744073709551615,)"
           R"("desired_open_state":null,"wrench_position_index":3})"),
       [](const CommandEnvelope& e) {
         const auto& p = std::get<payload::OpenPluginWindow>(*e.payload);
         EXPECT_EQ(p.x, -40);
         EXPECT_EQ(p.h, 2147483647);
         EXPECT_EQ(p.title_instance_ordinal, 0u);
         EXPECT_EQ(p.device_locator->device_path_segments.at(0).kind,
                   DevicePathSegmentKind::Chains);
         EXPECT_EQ(p.duplicate_title_group, true);
         EXPECT_EQ(p.wait_timeout_ms, 18446744073709551615ull);
         EXPECT_FALSE(p.desired_open_state.has_value());
         EXPECT_EQ(p.wrench_position_index, 3u);
       }},
      {envelope("open_plugin_window", R"({"type":"open_plugin_window","title":"t"})"),
       [](const CommandEnvelope& e) {
         const auto& p = std::get<payload::OpenPluginWindow>(*e.payload);
         // With only the required title given, none of these optional members is set.
         EXPECT_FALSE(p.x || p.device_locator || p.wait_timeout_ms || p.duplicate_title_group);
       }},
      {envelope("enforce_wrench_state",
                R"({"type":"enforce_wrench_state","leaf_device_index":2,"desired_open":false})"),
       [](const CommandEnvelope& e) {
         const auto& p = std::get<payload::EnforceWrenchState>(*e.payload);
         EXPECT_EQ(p.leaf_device_index, 2u);
         EXPECT_EQ(p.desired_open, false);
         EXPECT_FALSE(p.plugin_instance_key.has_value());
       }},
      {envelope("restore_snapshot", std::string(R"({"type":"restore_snapshot","snapshot":)") +
                                        std::string(kSnapshot) + "}"),
       [](const CommandEnvelope& e) {
         EXPECT_EQ(std::get<payload::RestoreSnapshot>(*e.payload).snapshot.windows.at(0).title,
                   "1/R");
       }},
      {envelope("restore_state_blob",
                R"({"type":"restore_state_blob","state_json":"{\"scopes\":{}}"})"),
       [](const CommandEnvelope& e) {
         EXPECT_EQ(std::get<payload::RestoreStateBlob>(*e.payload).state_json, R"({"scopes":{}})");
       }},
      {envelope("delete_snapshot",
                R"({"snapshot_id":"67e5504410b1426f9247bb680e5fe0c8","type":"delete_snapshot"})"),
       [](const CommandEnvelope& e) {
         EXPECT_TRUE(std::holds_alternative<payload::DeleteSnapshot>(*e.payload));
       }},
      {envelope("set_status", R"({"type":"set_status","message":"Saved","clear_after_ms":0})"),
       [](const CommandEnvelope& e) {
         EXPECT_EQ(std::get<payload::SetStatus>(*e.payload).clear_after_ms, 0u);
       }},
      // A command may carry another command's payload; the dispatcher decides.
      {envelope("health", R"({"type":"list_snapshots","anything":1})"),
       [](const CommandEnvelope& e) {
         EXPECT_TRUE(std::holds_alternative<payload::ListSnapshots>(*e.payload));
       }},
      {envelope("list_windows", R"({"type":"list_windows"})"),
       [](const CommandEnvelope& e) {
         EXPECT_TRUE(std::holds_alternative<payload::ListWindows>(*e.payload));
       }},
      {envelope("health", R"({"type":"health"})"),
       [](const CommandEnvelope& e) {
         EXPECT_TRUE(std::holds_alternative<payload::Health>(*e.payload));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_command_envelope(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    ASSERT_TRUE(parsed->payload.has_value());
    c.check(*parsed);
  }
}

// Each refused text is parsed twice. With path tracking on, the error names the member where the
// fault sits. With it off, the path is empty but the message is identical. Every message keeps its
// position suffix either way.
TEST(CommandEnvelopeTest, RefusedEnvelopesNameTheMemberAndTheFault) {
  struct Case {
    std::string text;
    ReadError::Kind kind;
    const char* path;
    std::string message;
  };
  // Shorthand, since nearly every case is a data error rather than a syntax error.
  constexpr auto Data = ReadError::Kind::Data;
  // The two unknown-variant lists differ: the payload list has no preview_recall, while the
  // command list includes it, and the two list their names in different orders. A duplicate
  // command member is reported at the root path, not under command. Integers just past the i32
  // range (2147483648 and -2147483649) are refused. A 200-character name is cut to 96 characters
  // plus "..." in the message. In the trailing-comma case the syntax error wins even though
  // schema_version 1 is a type error that comes earlier in the text.
  const Case cases[] = {
      {envelope("health", R"({})"), Data, "payload", "missing field `type`"},
      {envelope("health", R"({"name":"x"})"), Data, "payload", "missing field `type`"},
      {envelope("snapshot", R"({"type":"Snapshot"})"), Data, "payload",
       "unknown variant `Snapshot`, expected one of `snapshot`, `recall`, `focus`, `list_windows`, "
       "`open_plugin_window`, `enforce_wrench_state`, `health`, `restore_snapshot`, "
       "`restore_state_blob`, `delete_snapshot`, `list_snapshots`, `set_status`"},
      {envelope("health", R"({"type":1})"), Data, "payload",
       "invalid type: integer `1`, expected variant identifier"},
      {envelope("focus", R"({"type":"focus","window_id":"a","type":"focus"})"), Data, "payload",
       "duplicate field `type`"},
      {envelope("focus", R"({"type":"focus","window_id":"a","window_id":"b"})"), Data, "payload",
       "duplicate field `window_id`"},
      {envelope("focus", R"({"window_id":7,"type":"focus"})"), Data, "payload",
       "invalid type: integer `7`, expected a string"},
      {envelope("set_status", R"({"type":"set_status","message":"m","clear_after_ms":-1})"), Data,
       "payload", "invalid value: integer `-1`, expected u64"},
      {envelope("open_plugin_window",
                R"({"type":"open_plugin_window","title":"t","wait_timeout_ms":1.5})"),
       Data, "payload", "invalid type: floating point `1.5`, expected u64"},
      {envelope("open_plugin_window",
                R"({"type":"open_plugin_window","title":"t","x":2147483648})"),
       Data, "payload", "invalid value: integer `2147483648`, expected i32"},
      {envelope("open_plugin_window",
                R"({"type":"open_plugin_window","title":"t","x":-2147483649})"),
       Data, "payload", "invalid value: integer `-2147483649`, expected i32"},
      {envelope("open_plugin_window", R"({"type":"open_plugin_window"})"), Data, "payload",
       "missing field `title`"},
      {envelope("recall", R"({"type":"recall"})"), Data, "payload", "missing field `snapshot_id`"},
      {envelope("focus", R"({"type":"focus"})"), Data, "payload", "missing field `window_id`"},
      {envelope("enforce_wrench_state", R"({"type":"enforce_wrench_state","desired_open":true})"),
       Data, "payload", "missing field `leaf_device_index`"},
      {envelope("restore_snapshot", R"({"type":"restore_snapshot"})"), Data, "payload",
       "missing field `snapshot`"},
      {envelope("restore_state_blob", R"({"type":"restore_state_blob"})"), Data, "payload",
       "missing field `state_json`"},
      {envelope("delete_snapshot", R"({"type":"delete_snapshot"})"), Data, "payload",
       "missing field `snapshot_id`"},
      {envelope("set_status", R"({"type":"set_status","clear_after_ms":5})"), Data, "payload",
       "missing field `message`"},
      {envelope("restore_snapshot", R"({"type":"restore_snapshot","snapshot":{"id":"x"}})"), Data,
       "payload", "invalid value: string \"x\", expected a formatted UUID string"},
      {envelope("health", R"("health")"), Data, "payload",
       "invalid type: string \"health\", expected internally tagged enum CommandPayload"},
      {R"({"schema_version":"1.0","command":"focus","command":"health"})", Data, "",
       "duplicate field `command`"},
      {R"({"schema_version":"1.0","command":"Health"})", Data, "command",
       "unknown variant `Health`, expected one of `snapshot`, `recall`, `focus`, `list_windows`, "
       "`open_plugin_window`, `health`, `restore_snapshot`, `restore_state_blob`, "
       "`delete_snapshot`, "
       "`list_snapshots`, `set_status`, `enforce_wrench_state`, `preview_recall`"},
      // Text from the input is shortened in messages.
      {R"({"schema_version":"1.0","command":")" + std::string(200, 'x') + "\"}", Data, "command",
       ("unknown variant `" + std::string(96, 'x') +
        "...`, expected one of `snapshot`, `recall`, `focus`, `list_windows`, "
        "`open_plugin_window`, "
        "`health`, `restore_snapshot`, `restore_state_blob`, `delete_snapshot`, `list_snapshots`, "
        "`set_status`, `enforce_wrench_state`, `preview_recall`")},
      {R"({"schema_version":"1.0","command":null})", Data, "command",
       "invalid type: null, expected variant identifier"},
      {R"({"command":"health"})", Data, "", "missing field `schema_version`"},
      {R"({"schema_version":"1.0"})", Data, "", "missing field `command`"},
      {R"({"schema_version":1.0,"command":"health"})", Data, "schema_version",
       "invalid type: floating point `1.0`, expected a string"},
      {R"({"schema_version":"1.0","request_id":5,"command":"health"})", Data, "request_id",
       "invalid type: integer `5`, expected a string"},
      {R"([{"schema_version":"1.0","command":"health"}])", Data, "",
       "invalid type: sequence, expected struct CommandEnvelope"},
      // A syntax error late in the text wins over a type error early in it.
      {R"({"schema_version":1,"command":"health","payload":{"type":"health","x":[1,]}})",
       ReadError::Kind::Syntax, "", "trailing comma"},
      {R"({"schema_version":"1.0","command":"health"}{})", ReadError::Kind::Syntax, "",
       "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_command_envelope(c.text, true);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, c.kind);
    EXPECT_EQ(parsed.error().path, c.path);
    EXPECT_EQ(without_position(parsed.error().message), c.message);
    EXPECT_NE(parsed.error().message.find(" at line "), std::string::npos);

    const auto untracked = parse_command_envelope(c.text, false);
    ASSERT_FALSE(untracked.has_value());
    // Without tracking, no path is given, but the wording and position must be unchanged.
    EXPECT_EQ(untracked.error().path, "");
    EXPECT_EQ(untracked.error().message, parsed.error().message);
  }
}

// The bad value is an ordinal of -1 inside snapshot.windows[0], on the sixth line of the text. The
// path still stops at payload, while the position points into that sixth line.
TEST(CommandEnvelopeTest, ErrorsInsideThePayloadArePlacedInTheText) {
  const std::string text =
      "{\"schema_version\": \"1.0\",\n"
      " \"command\": \"restore_snapshot\",\n"
      " \"payload\": {\"type\": \"restore_snapshot\", \"snapshot\": {\n"
      "   \"id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\", \"name\": \"n\",\n"
      "   \"created_at\": \"2024-05-01T09:30:00Z\",\n"
      "   \"windows\": [{\"title_instance_ordinal\": -1}]}}}";
  const auto parsed = parse_command_envelope(text, true);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().path, "payload");
  EXPECT_EQ(parsed.error().message,
            "invalid value: integer `-1`, expected u32 at line 6 column 43");
}

}  // namespace
}  // namespace tessaframe::core
