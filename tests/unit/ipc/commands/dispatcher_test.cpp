/*
 * Tests command dispatch through DispatchFixture, which parses an envelope, runs dispatch_command
 * and reads the reply back as JSON. It covers schema version checks, payload refusals for each
 * command, health and list_snapshots, trust reporting through a TrustCache over a SimDesktop, the
 * immediate health reply, request id echoing, a throwing controller, and map_controller_error's
 * mapping.
 */
#include "ipc/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ax/trust_cache.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "unit/ipc/commands/dispatch_fixture.hpp"
#include "util/time.hpp"

namespace tessaframe::ipc::commands {
namespace {

using json = nlohmann::json;
using Dispatcher = testing::DispatchFixture;
using testing::run_coroutine;

// The version is compared as an exact string, with no trimming or numeric equality. The request id
// is still echoed, and data stays null.
TEST_F(Dispatcher, SchemaVersionMustBeExactly1_0) {
  // Each literal is copied into std::string so "[" + version builds the trace label.
  for (const std::string version : {"1.0 ", " 1.0", "1.00", "1", "2.0", ""}) {
    SCOPED_TRACE("[" + version + "]");
    auto e = envelope("health");
    e["schema_version"] = version;
    const json reply = send(e);
    EXPECT_EQ(reply["status"], "error");
    EXPECT_EQ(reply["request_id"], "req-1");
    EXPECT_EQ(code_of(reply), "unsupported_schema");
    EXPECT_EQ(message_of(reply), "Only schema_version 1.0 is supported");
    EXPECT_TRUE(reply["data"].is_null());
  }
}

// `command` alone picks the branch; a payload of another variant (or none
// where one is needed) is refused with the branch's own message.
TEST_F(Dispatcher, WrongPayloadVariantIsRefusedPerCommand) {
  struct Case {
    std::string command;
    json payload;  // null: no payload
    std::string message;
  };
  const json focus_payload = {{"type", "focus"}, {"window_id", "Live:A/B:0"}};
  // Each command gets a payload of another variant, or none. The message is the refusing branch's
  // own text.
  const std::vector<Case> cases = {
      {"snapshot",
       {{"type", "recall"}, {"snapshot_id", "67e55044-10b1-426f-9247-bb680e5fe0c8"}},
       "snapshot command requires snapshot payload"},
      {"recall", nullptr, "recall command requires snapshot_id"},
      {"recall", focus_payload, "recall command requires snapshot_id"},
      {"focus", {{"type", "list_windows"}}, "focus command requires window_id"},
      {"focus", nullptr, "focus command requires window_id"},
      {"list_windows", focus_payload, "list_windows command does not accept this payload type"},
      {"open_plugin_window", nullptr,
       "open_plugin_window requires type=open_plugin_window and title"},
      {"restore_snapshot", nullptr, "restore_snapshot requires a snapshot object"},
      {"restore_state_blob", {{"type", "health"}}, "restore_state_blob requires state_json"},
      {"delete_snapshot", nullptr, "delete_snapshot requires snapshot_id"},
      {"set_status", {{"type", "list_snapshots"}}, "set_status requires a SetStatus payload"},
      {"enforce_wrench_state", nullptr,
       "enforce_wrench_state requires type=enforce_wrench_state and leaf_device_index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " with " + c.payload.dump());
    const json reply = send(envelope(c.command, c.payload));
    EXPECT_EQ(reply["request_id"], "req-1");
    EXPECT_EQ(code_of(reply), "invalid_payload");
    EXPECT_EQ(message_of(reply), c.message);
  }
  // Nothing above may have touched the window system or the store.
  EXPECT_TRUE(ax_->calls().empty());
  EXPECT_TRUE(testing::run_coroutine(state_.storage->list_snapshots()).empty());
}

TEST_F(Dispatcher, HealthAndListSnapshotsIgnoreTheirPayload) {
  // A null payload, a snapshot payload and a health payload must all give the same answer.
  for (const json& payload :
       {json(nullptr), json{{"type", "snapshot"}, {"name", "x"}}, json{{"type", "health"}}}) {
    SCOPED_TRACE(payload.dump());
    const json health = send(envelope("health", payload));
    EXPECT_EQ(health["status"], "ok");
    EXPECT_TRUE(health["error"].is_null());
    EXPECT_EQ(health["data"]["service"], "tessaframe");
    EXPECT_EQ(health["data"]["status"], "healthy");
    EXPECT_TRUE(util::parse_rfc3339(health["data"]["timestamp"].get<std::string>()).has_value());
    // The fixture sets no trust cache, so health reports false. The data object has exactly four
    // keys.
    EXPECT_EQ(health["data"]["accessibility_trusted"], false) << "no trust check in this state";
    EXPECT_EQ(health["data"].size(), 4u);

    const json listed = send(envelope("list_snapshots", payload));
    EXPECT_EQ(listed["status"], "ok");
    EXPECT_EQ(listed["data"], (json{{"snapshots", json::array()}}));
  }
  EXPECT_TRUE(testing::run_coroutine(state_.storage->list_snapshots()).empty());
}

// Health reports the trust check through the cache: one system call per
// second however often it is asked, and never the prompt.
TEST_F(Dispatcher, HealthReportsAccessibilityTrustThroughTheCache) {
  // The cache reads the simulated desktop's clock, so sleep_for controls when a cached answer goes
  // stale.
  const auto desktop = std::make_shared<platform::sim::SimDesktop>();
  state_.trust =
      std::make_shared<platform::ax::TrustCache>(desktop, [desktop] { return desktop->now(); });
  for (const bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    desktop->set_trusted(trusted);
    // Advancing one simulated second makes the next health request check again. The three requests
    // together must cost exactly one check.
    desktop->sleep_for(std::chrono::seconds(1));
    const std::size_t checks = desktop->trust_checks();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(send(envelope("health"))["data"]["accessibility_trusted"], trusted);
    }
    EXPECT_EQ(desktop->trust_checks(), checks + 1);
  }
  EXPECT_EQ(desktop->prompt_requests(), 0u);
}

// Health is answered without the dispatcher's document; the text must be the
// very one the dispatcher would write, whatever the request id holds.
TEST_F(Dispatcher, HealthAnsweredAtOnceIsTheDispatchedReply) {
  // The ids include null, empty, quotes, a backslash, control bytes, truncated UTF-8 and a
  // four-byte character. The immediate text must match the serialized reply byte for byte for each
  // of them.
  const auto desktop = std::make_shared<platform::sim::SimDesktop>();
  state_.trust =
      std::make_shared<platform::ax::TrustCache>(desktop, [desktop] { return desktop->now(); });
  // The same now is passed to both sides so the timestamps match.
  const util::Timestamp now = util::now_utc();
  const std::optional<std::string> ids[] = {std::nullopt, "req-1", "", "q \"x\" \\ \x01 \x7f",
                                            "broken \xe2\x82", "\xf0\x9f\x8e\xb9"};
  for (const bool trusted : {false, true}) {
    desktop->set_trusted(trusted);
    desktop->sleep_for(std::chrono::seconds(1));
    for (const auto& id : ids) {
      SCOPED_TRACE(id.value_or("(none)"));
      // The envelope first carries only schema 1.0 and the id, and then also a Health payload.
      // Both forms must get the immediate reply.
      core::CommandEnvelope health;
      health.schema_version = "1.0";
      health.request_id = id;
      EXPECT_EQ(immediate_reply_text(state_, health, now),
                *ResponseEnvelope::ok(id, health_data(trusted, now)).to_json_text());
      health.payload = core::payload::Health{};
      EXPECT_EQ(immediate_reply_text(state_, health, now),
                *ResponseEnvelope::ok(id, health_data(trusted, now)).to_json_text());
    }
  }
  // Anything else goes through the dispatcher, a wrong schema version included.
  core::CommandEnvelope other;
  // A wrong schema version yields nullopt, leaving the unsupported_schema error to the dispatcher.
  other.schema_version = "0.9";
  EXPECT_EQ(immediate_reply_text(state_, other, now), std::nullopt);
  other.schema_version = "1.0";
  other.command = core::CommandType::ListWindows;
  EXPECT_EQ(immediate_reply_text(state_, other, now), std::nullopt);
}

TEST_F(Dispatcher, RequestIdIsEchoedOrNull) {
  // Even a refused focus with no payload echoes the id.
  json with_id = send(envelope("focus", nullptr, "abc"));
  EXPECT_EQ(with_id["request_id"], "abc");

  // Without request_id, the reply still has the key, set to null. The same holds when the schema
  // is wrong.
  json e = envelope("health");
  e.erase("request_id");
  const json without = send(e);
  ASSERT_TRUE(without.contains("request_id"));
  EXPECT_TRUE(without["request_id"].is_null());

  e["schema_version"] = "0.9";
  EXPECT_TRUE(send(e)["request_id"].is_null());
}

// A controller that breaks its contract by throwing: the peer still gets one reply.
class ThrowingController final : public core::WindowController {
 public:
  // The unreachable co_return makes this a coroutine body, so the throw happens when the
  // dispatcher runs it.
  Result<std::vector<core::WindowInfo>> list_windows() override {
    throw std::runtime_error("controller exploded");
    co_return std::vector<core::WindowInfo>{};
  }
  Result<void> focus_window(std::string, std::optional<std::uint32_t>) override {
    co_return std::expected<void, core::WindowControllerError>{};
  }
  Result<void> set_window_visibility(std::string, bool) override {
    co_return std::expected<void, core::WindowControllerError>{};
  }
  Result<void> set_window_bounds(std::string, double, double, double, double) override {
    co_return std::expected<void, core::WindowControllerError>{};
  }
};

// The exception text is prefixed with "command failed: " under internal_error, and no window is
// registered.
TEST_F(Dispatcher, AThrowingHandlerStillYieldsOneErrorReply) {
  state_.controller = std::make_shared<ThrowingController>();
  const json reply = send(envelope("list_windows"));
  EXPECT_EQ(reply["request_id"], "req-1");
  EXPECT_EQ(code_of(reply), "internal_error");
  EXPECT_EQ(message_of(reply), "command failed: controller exploded");
  EXPECT_TRUE(run_coroutine(state_.registry->windows()).empty());
}

// Each kind maps to its own code, and the message passes through unchanged, including case and
// punctuation.
TEST(MapControllerError, CodeFollowsKindMessageKept) {
  using Kind = core::WindowControllerErrorKind;
  using core::ErrorCode;
  const std::pair<Kind, ErrorCode> cases[] = {{Kind::NotFound, ErrorCode::kNotFound},
                                              {Kind::PermissionDenied, ErrorCode::kPermissionDenied},
                                              {Kind::Unsupported, ErrorCode::kUnsupported},
                                              {Kind::Internal, ErrorCode::kInternalError}};
  for (const auto& [kind, code] : cases) {
    SCOPED_TRACE(core::wire_name(code));
    EXPECT_EQ(map_controller_error({kind, "Some Text: as is"}),
              (CommandError{code, "Some Text: as is"}));
  }
}

}  // namespace
}  // namespace tessaframe::ipc::commands
