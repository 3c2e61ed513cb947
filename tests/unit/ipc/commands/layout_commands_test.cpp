/*
 * Tests the layout commands (snapshot, restore_snapshot, list_snapshots, delete_snapshot,
 * restore_state_blob and recall) end to end through the dispatch fixture. Each test sends a JSON
 * envelope and checks the reply, then reads the fixture's storage and registry directly through
 * run_coroutine to confirm what the command left behind. The fake AX operations supply the window
 * listing that snapshot reads, and can be made to fail. The layout helper builds restorable
 * snapshot JSON, so stored state can be set up without capturing live windows.
 */
#include "ipc/commands/layout_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim_displays.hpp"
#include "unit/ipc/commands/dispatch_fixture.hpp"
#include "util/time.hpp"

namespace tessaframe::ipc::commands {
namespace {

using json = nlohmann::json;
using testing::FakeAxOperations;
using testing::run_coroutine;
using Op = FakeAxOperations::Op;

// Fixed ids for restored layouts, so they can be looked up and compared; kIdA is lower case, so
// upper-casing it gives a different spelling of the same id.
constexpr const char* kIdA = "67e55044-10b1-426f-9247-bb680e5fe0c8";
constexpr const char* kIdB = "0f0e0d0c-0b0a-4908-8706-050403020100";

// Builds a snapshot object with `windows` placeholder entries; window i is titled "P/i" with id
// "Live:P/i:i", so windows = 2 gives "Live:P/0:0" and "Live:P/1:1". The fixed created_at lets
// list_snapshots summaries be compared exactly.
json layout(const std::string& id, const std::string& name, std::size_t windows = 0) {
  json w = json::array();
  for (std::size_t i = 0; i < windows; ++i) {
    w.push_back({{"window_id", "Live:P/" + std::to_string(i) + ":" + std::to_string(i)},
                 {"app_name", "Live"},
                 {"title", "P/" + std::to_string(i)},
                 {"x", 0},
                 {"y", 0},
                 {"width", 100},
                 {"height", 100},
                 {"visible", true}});
  }
  return {{"id", id}, {"name", name}, {"created_at", "2024-05-01T09:30:00Z"}, {"windows", w}};
}

class LayoutCommands : public testing::DispatchFixture {
 protected:
  // Reads names straight from storage, bypassing the command path; as a set, order is ignored and
  // equal names collapse.
  std::set<std::string> stored_names() {
    std::set<std::string> names;
    for (const auto& s : run_coroutine(state_.storage->list_snapshots())) names.insert(s.name);
    return names;
  }
  json restore(const json& snapshot) {
    return send(
        envelope("restore_snapshot", {{"type", "restore_snapshot"}, {"snapshot", snapshot}}));
  }
  json restore_blob(const std::string& state_json) {
    return send(envelope("restore_state_blob",
                         {{"type", "restore_state_blob"}, {"state_json", state_json}}));
  }
};

// Of the four listed windows only two are answered: the Arrangement window and the Max window are
// dropped. Each window_id is app, title and the window's index in the whole listing, so EQ Eight
// (index 1) ends in ":1" and Serum/Bass (index 3) in ":3".
TEST_F(LayoutCommands, SnapshotKeepsLivePluginWindowsAndStoresACopy) {
  ax_->set_windows({
      {.app_name = "Ableton Live 12 Suite", .title = "Arrangement"},
      {.app_name = "Ableton Live 12 Suite",
       .title = " EQ Eight/1 ",
       .x = 10,
       .y = 20,
       .width = 300,
       .height = 200,
       .visible = false,
       .focused = true},
      {.app_name = "Max", .title = "Patcher/1"},
      {.app_name = "Live", .title = "Serum/Bass"},
  });
  // Taken before sending; the one-second margin on the check below tolerates created_at being
  // written at whole-second precision.
  const auto before = util::now_utc();
  const json reply = send(envelope("snapshot"));
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  const json& snap = reply["data"]["snapshot"];

  EXPECT_EQ(snap["name"], "snapshot");
  const auto created = util::parse_rfc3339(snap["created_at"].get<std::string>());
  ASSERT_TRUE(created.has_value());
  EXPECT_GE(*created, before - std::chrono::seconds(1));
  EXPECT_FALSE(snap.contains("duplicate_topology"));
  EXPECT_FALSE(snap.contains("duplicate_groups"));
  const auto id = core::Uuid::parse(snap["id"].get<std::string>());
  ASSERT_TRUE(id.has_value());
  // The high four bits of byte 6 are the UUID version, so 4 means a random id.
  EXPECT_EQ((id->bytes[6] >> 4), 4);  // version 4

  ASSERT_EQ(snap["windows"].size(), 2u);
  // The title keeps its surrounding spaces, coordinates come back as floating-point numbers, and a
  // hidden window is still kept, with visible false.
  EXPECT_EQ(snap["windows"][0], (json{{"window_id", "Ableton Live 12 Suite: EQ Eight/1 :1"},
                                      {"app_name", "Ableton Live 12 Suite"},
                                      {"title", " EQ Eight/1 "},
                                      {"x", 10.0},
                                      {"y", 20.0},
                                      {"width", 300.0},
                                      {"height", 200.0},
                                      {"visible", false},
                                      {"device_locator", nullptr},
                                      {"title_instance_ordinal", nullptr},
                                      {"plugin_instance_key", nullptr}}));
  EXPECT_EQ(snap["windows"][1]["window_id"], "Live:Serum/Bass:3");

  // The store holds what was answered; the registry holds the whole listing.
  const auto stored = run_coroutine(state_.storage->get_snapshot(*id));
  // The stored copy must serialise to exactly the reply, while the registry is refreshed with all
  // four listed windows, including the two the snapshot dropped.
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(core::to_json(*stored), snap);
  EXPECT_EQ(run_coroutine(state_.registry->windows()).size(), 4u);
}

// An absent payload or absent name falls back to "snapshot", but an empty or padded name is stored
// as given. Each case stores its own snapshot, so four are stored even though two share a name.
TEST_F(LayoutCommands, SnapshotNameRules) {
  ax_->set_windows({{.app_name = "Live", .title = "Set"}});  // no plug-in window at all
  const std::pair<json, std::string> cases[] = {
      {nullptr, "snapshot"},
      {{{"type", "snapshot"}}, "snapshot"},
      {{{"type", "snapshot"}, {"name", ""}}, ""},
      {{{"type", "snapshot"}, {"name", " Verse "}}, " Verse "},
  };
  for (const auto& [payload, name] : cases) {
    SCOPED_TRACE(payload.dump());
    const json reply = send(envelope("snapshot", payload));
    ASSERT_EQ(reply["status"], "ok") << reply.dump();
    EXPECT_EQ(reply["data"]["snapshot"]["name"], name);
    EXPECT_EQ(reply["data"]["snapshot"]["windows"], json::array());
  }
  EXPECT_EQ(run_coroutine(state_.storage->list_snapshots()).size(), 4u);
}

// The registry is seeded first, so the test can show that neither failed snapshot clears or
// replaces it.
TEST_F(LayoutCommands, FailedSnapshotStoresNothing) {
  core::WindowInfo kept;
  kept.id = "Live:Kept:0";
  run_coroutine(state_.registry->refresh({kept}));

  ax_->fail(Op::ListWindows,
            platform::ax::AxError::permission_denied("accessibility permission not granted"));
  json reply = send(envelope("snapshot"));
  // The AX error's code and message are passed through to the reply unchanged.
  EXPECT_EQ(code_of(reply), "permission_denied");
  EXPECT_EQ(message_of(reply), "accessibility permission not granted");

  ax_->clear_fault(Op::ListWindows);
  ax_->set_windows({{.app_name = "Live", .title = "A/1"}});
  // The payload's type does not match the command, so the request is rejected before any listing;
  // the call count below proves the listing was never reached.
  reply = send(envelope("snapshot", {{"type", "recall"}, {"snapshot_id", kIdA}}));
  EXPECT_EQ(code_of(reply), "invalid_payload");
  EXPECT_TRUE(ax_->calls(Op::ListWindows).size() == 1u);  // only the first attempt listed

  EXPECT_TRUE(run_coroutine(state_.storage->list_snapshots()).empty());
  const auto registry = run_coroutine(state_.registry->windows());
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_TRUE(registry.contains("Live:Kept:0"));
}

// Restoring returns the name and the id in lower case; a second restore with the same id replaces
// the first, so the count below is two, not three.
TEST_F(LayoutCommands, RestoreListAndDelete) {
  json reply = restore(layout(kIdA, "first", 2));
  EXPECT_EQ(reply["data"], (json{{"name", "first"}, {"restored_id", kIdA}}));
  // Same id again replaces; an upper-case id is the same id.
  std::string upper = kIdA;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  reply = restore(layout(upper, "second", 3));
  EXPECT_EQ(reply["data"], (json{{"name", "second"}, {"restored_id", kIdA}}));
  restore(layout(kIdB, "other"));

  // Summaries are sorted by name here because the reply's order is not relied upon; window_count
  // follows the replacing layout (3), not the first (2).
  reply = send(envelope("list_snapshots"));
  json summaries = reply["data"]["snapshots"];
  ASSERT_EQ(summaries.size(), 2u);
  std::sort(summaries.begin(), summaries.end(),
            [](const json& a, const json& b) { return a["name"] < b["name"]; });
  EXPECT_EQ(summaries[0], (json{{"created_at", "2024-05-01T09:30:00Z"},
                                {"id", kIdB},
                                {"name", "other"},
                                {"window_count", 0}}));
  EXPECT_EQ(summaries[1]["id"], kIdA);
  EXPECT_EQ(summaries[1]["window_count"], 3);

  const json del = {{"type", "delete_snapshot"}, {"snapshot_id", kIdA}};
  // Deleting is repeatable: the second delete reports deleted false rather than an error.
  EXPECT_EQ(send(envelope("delete_snapshot", del))["data"],
            (json{{"deleted", true}, {"snapshot_id", kIdA}}));
  EXPECT_EQ(send(envelope("delete_snapshot", del))["data"],
            (json{{"deleted", false}, {"snapshot_id", kIdA}}));
  EXPECT_EQ(stored_names(), std::set<std::string>{"other"});
}

// The arrangement is recorded as the displays read it, main display first;
// without a display list the layout has none, as layouts stored before.
TEST_F(LayoutCommands, SnapshotRecordsTheDisplayArrangementAndRestoreKeepsIt) {
  // Without a display list the snapshot has no displays key at all; after side_by_side is
  // installed, the same command records both displays with their frame and usable rectangles.
  ax_->set_windows({{.app_name = "Live", .title = "1-Audio/Reverb", .x = 1500, .width = 400}});
  json reply = send(envelope("snapshot"));
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  EXPECT_FALSE(reply["data"]["snapshot"].contains("displays"));

  state_.displays = std::make_shared<platform::sim::SimDisplays>(
      *platform::sim::display_arrangement("side_by_side"));
  reply = send(envelope("snapshot"));
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  json snap = reply["data"]["snapshot"];
  EXPECT_EQ(snap["displays"],
            json::parse(R"([{"frame":{"x":0,"y":0,"width":1440,"height":900},)"
                        R"("usable":{"x":0,"y":25,"width":1440,"height":805}},)"
                        R"({"frame":{"x":1440,"y":0,"width":1920,"height":1080},)"
                        R"("usable":{"x":1440,"y":0,"width":1920,"height":1080}}])"));

  // What the device stores and sends back keeps it.
  snap["id"] = kIdB;
  // The id is changed so the restore stores a new entry whose displays can be read back from
  // storage.
  ASSERT_EQ(restore(snap)["status"], "ok");
  const auto stored = run_coroutine(state_.storage->get_snapshot(*core::Uuid::parse(kIdB)));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(core::to_json(*stored)["displays"], snap["displays"]);
}

// Before each case a "before" layout is restored, so every case also shows that the blob replaces
// the whole store. Non-object JSON, or a blob without scopes or with empty scopes, leaves it
// empty. In the last case three entries share two ids, and restored_snapshots counts the two
// distinct snapshots stored.
TEST_F(LayoutCommands, StateBlobReplacesTheWholeStore) {
  struct Case {
    json blob;
    std::size_t restored;
    std::set<std::string> names;
  };
  const std::vector<Case> cases = {
      {json::object(), 0, {}},
      {json::array(), 0, {}},
      {42, 0, {}},
      {{{"scopes", {{"s", {{"snapshots", json::array()}}}}}}, 0, {}},
      // Scope "b" is visited after "a", so its copy of the shared id wins.
      {{{"scopes",
         {{"b", {{"snapshots", {{"k", layout(kIdA, "from-b")}}}}},
          {"a", {{"snapshots", {{"k", layout(kIdA, "from-a")}, {"z", layout(kIdB, "two")}}}}}}}},
       2,
       {"from-b", "two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blob.dump());
    restore(layout("11111111-2222-4333-8444-555555555555", "before"));
    const json reply = restore_blob(c.blob.dump());
    ASSERT_EQ(reply["status"], "ok") << reply.dump();
    EXPECT_EQ(reply["data"], (json{{"restored_snapshots", c.restored}}));
    EXPECT_EQ(stored_names(), c.names);
  }
}

// The blob mixes a good entry, which would replace kIdA with "new", and one missing created_at.
// The whole blob must be rejected, with the old kIdA entry kept.
TEST_F(LayoutCommands, BadStateBlobLeavesTheStoreExactlyAsItWas) {
  restore(layout(kIdA, "kept", 1));
  restore(layout(kIdB, "also kept"));
  const auto before = run_coroutine(state_.storage->list_snapshots());

  json missing = layout("11111111-2222-4333-8444-555555555555", "bad");
  missing.erase("created_at");
  const json blob = {
      {"scopes",
       {{"main", {{"snapshots", {{"a-good", layout(kIdA, "new")}, {"b-bad", missing}}}}}}}};

  json reply = restore_blob(blob.dump());
  EXPECT_EQ(code_of(reply), "invalid_payload");
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix; the message names the
  // scope and key, then gives the parser's own reason.
  EXPECT_EQ(message_of(reply).rfind("invalid snapshot in scope 'main' key 'b-bad': ", 0), 0u)
      << message_of(reply);
  EXPECT_NE(message_of(reply).find("missing field `created_at`"), std::string::npos);

  // Truncated JSON and trailing text after a complete value both fail parsing with the same
  // message prefix.
  reply = restore_blob("{\"scopes\": ");
  EXPECT_EQ(code_of(reply), "invalid_payload");
  EXPECT_EQ(message_of(reply).rfind("restore_state_blob invalid JSON: ", 0), 0u)
      << message_of(reply);

  reply = restore_blob("{} x");
  EXPECT_EQ(message_of(reply).rfind("restore_state_blob invalid JSON: ", 0), 0u)
      << message_of(reply);

  // Both lists are sorted by id because the store's listing order is not relied upon.
  auto after = run_coroutine(state_.storage->list_snapshots());
  const auto by_id = [](const core::LayoutSnapshot& a, const core::LayoutSnapshot& b) {
    return a.id < b.id;
  };
  auto expected = before;
  std::sort(expected.begin(), expected.end(), by_id);
  std::sort(after.begin(), after.end(), by_id);
  EXPECT_EQ(after, expected);
}

// A layout just captured by snapshot cannot be recalled as it is: recall answers
// snapshot_requires_recapture instead of moving windows.
TEST_F(LayoutCommands, CapturedLayoutMustBeRecapturedBeforeRecall) {
  ax_->set_windows({{.app_name = "Live", .title = "Serum/1"}});
  const json captured = send(envelope("snapshot"));
  ASSERT_EQ(captured["status"], "ok") << captured.dump();
  const json reply = send(envelope(
      "recall", {{"type", "recall"}, {"snapshot_id", captured["data"]["snapshot"]["id"]}}));
  EXPECT_EQ(code_of(reply), "snapshot_requires_recapture") << reply.dump();
}

}  // namespace
}  // namespace tessaframe::ipc::commands
