// Recall driven by the device over one WebSocket session against the real
// binary and the simulated desktop's demo scene: layouts pushed with
// restore_snapshot or captured, recalled, and the windows looked at after.
//
// The demo scene starts with Live's windows "2-Keys/Chorus" (700,160 480x300),
// "1-Audio/Reverb" (120,140 520x340) and the main window "Demo Set"
// (0,25 1440x875), in that order, then Notes' "Shopping list"
// (200,120 500x400). "1-Audio/Delay", a second "2-Keys/Chorus" and
// "3-Bass/Compressor" are devices whose windows are shut.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

using nlohmann::json;

// One WebSocket session; commands go one after another.
class Session {
 public:
  explicit Session(std::uint16_t port) : client_(port) {}

  json call(std::string_view command, json payload = nullptr) {
    const std::string request_id = "recall-" + std::to_string(++sent_);
    json envelope = {{"schema_version", "1.0"}, {"request_id", request_id}, {"command", command}};
    if (!payload.is_null()) envelope["payload"] = std::move(payload);
    client_.send_text(envelope.dump());
    json reply = json::parse(client_.read_text());
    EXPECT_EQ(reply["request_id"], request_id) << reply.dump();
    return reply;
  }

  json data(std::string_view command, json payload = nullptr) {
    json reply = call(command, std::move(payload));
    EXPECT_EQ(reply["status"], "ok") << reply.dump();
    return reply["data"];
  }

  json windows() { return data("list_windows")["windows"]; }

  // Stores `layout` as the device would and checks the answer.
  void restore(const json& layout) {
    EXPECT_EQ(data("restore_snapshot", {{"type", "restore_snapshot"}, {"snapshot", layout}}),
              json({{"restored_id", layout["id"]}, {"name", layout["name"]}}));
  }

  json recall(std::string_view snapshot_id) {
    return call("recall", {{"type", "recall"}, {"snapshot_id", snapshot_id}});
  }

 private:
  WsClient client_;
  int sent_ = 0;
};

// Where a device sits in the set; its key doubles as the plug-in instance key.
json locator(int track, int device) {
  return {{"track_group", "tracks"},
          {"track_index", track},
          {"device_path_segments", json::array({{{"kind", "devices"}, {"index", device}}})},
          {"device_path_key", "t" + std::to_string(track) + "/d" + std::to_string(device)}};
}

struct Bounds {
  double x, y, width, height;
};

json window(std::string_view window_id, std::string_view app, std::string_view title, Bounds b,
            bool visible = true) {
  return {
      {"window_id", window_id}, {"app_name", app},    {"title", title},    {"x", b.x}, {"y", b.y},
      {"width", b.width},       {"height", b.height}, {"visible", visible}};
}

// A plug-in window with the metadata a recall needs.
json plugin_window(std::string_view window_id, std::string_view title, Bounds b, const json& device,
                   unsigned ordinal, bool visible = true) {
  json w = window(window_id, "Live", title, b, visible);
  w["device_locator"] = device;
  w["plugin_instance_key"] = device["device_path_key"];
  w["title_instance_ordinal"] = ordinal;
  return w;
}

json layout(std::string_view id, std::string_view name, json windows) {
  return {{"id", id},
          {"name", name},
          {"created_at", "2024-05-01T09:30:00Z"},
          {"windows", std::move(windows)}};
}

// What list_windows reports for a window: the whole record but its id.
json listed(const json& window) {
  json copy = window;
  copy.erase("id");
  return copy;
}

json shown(std::string_view app, std::string_view title, Bounds b, bool focused) {
  return {{"app_name", app},  {"title", title},     {"x", b.x},        {"y", b.y},
          {"width", b.width}, {"height", b.height}, {"visible", true}, {"focused", focused}};
}

class RecallSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh helper per test: every recall closes and moves windows.
    helper_ = HelperProcess::start_serving();
    ASSERT_NE(helper_, nullptr);
    session_ = std::make_unique<Session>(helper_->port());
  }

  Session& session() { return *session_; }

  std::unique_ptr<HelperProcess> helper_;
  std::unique_ptr<Session> session_;
};

TEST_F(RecallSessionTest, RecallPlacesKeptWindowsClosesStrangersAndAsksForMissingOnes) {
  const json reverb = locator(0, 0);
  const json delay = locator(0, 1);
  const std::string id = "6f1c2a9e-0b7d-4c55-9a3e-1d2f3a4b5c6d";
  session().restore(layout(
      id, "evening",
      {window("Live:Demo Set:2", "Live", "Demo Set", {40, 30, 1380, 860}),
       plugin_window("Live:1-Audio/Reverb:1", "1-Audio/Reverb", {300, 200, 600, 420}, reverb, 0),
       // Not open: the device has to open it. Fractions are cut toward zero.
       plugin_window("Live:1-Audio/Delay:4", "1-Audio/Delay", {-20.7, 180.9, 460, 300.5}, delay, 0),
       // Not Live's: neither placed nor counted.
       window("Notes:Shopping list:3", "Notes", "Shopping list", {0, 0, 50, 50})}));
  // "2-Keys/Chorus" is open but not in the layout.

  const json needs_delay = {{"title", "1-Audio/Delay"},
                            {"x", -20},
                            {"y", 180},
                            {"w", 460},
                            {"h", 300},
                            {"device_locator", delay},
                            {"title_instance_ordinal", 0},
                            {"plugin_instance_key", "t0/d1"},
                            {"duplicate_title_group", false},
                            {"visible", true}};
  const json deferred_delay = {{"action", "open"},
                               {"error", "deferred_to_bridge"},
                               {"title", "1-Audio/Delay"},
                               {"title_instance_ordinal", 0},
                               {"plugin_instance_key", "t0/d1"},
                               {"device_locator", delay}};

  json first = session().recall(id);
  ASSERT_EQ(first["status"], "ok") << first.dump();
  // One outcome per window closed, placed or handed on; the other members as always.
  ASSERT_EQ(first["data"]["outcomes"].size(), 4u) << first.dump(2);
  EXPECT_EQ(first["data"]["outcomes"][2]["bounds_read"],
            json({{"x", 300}, {"y", 200}, {"w", 600}, {"h", 420}}));
  first["data"].erase("outcomes");
  EXPECT_EQ(first["data"], json({{"snapshot_id", id},
                                 {"applied_windows", 2},
                                 {"closed_windows", 1},
                                 {"opened_windows", 0},
                                 {"total_windows", 3},
                                 {"needs_opening", json::array({needs_delay})},
                                 {"failed_windows", json::array({deferred_delay})}}))
      << first["data"].dump(2);

  const json after = session().windows();
  ASSERT_EQ(after.size(), 3u) << after.dump(2);
  EXPECT_EQ(after[0]["id"], "Live:1-Audio/Reverb:0");
  EXPECT_EQ(listed(after[0]), shown("Live", "1-Audio/Reverb", {300, 200, 600, 420}, true));
  EXPECT_EQ(after[1]["id"], "Live:Demo Set:1");
  EXPECT_EQ(listed(after[1]), shown("Live", "Demo Set", {40, 30, 1380, 860}, false));
  EXPECT_EQ(after[2]["id"], "Notes:Shopping list:2");
  EXPECT_EQ(listed(after[2]), shown("Notes", "Shopping list", {200, 120, 500, 400}, false));

  // The device has not opened the delay yet: recalling again closes nothing
  // more, places the same windows and asks for the same one.
  const json second = session().recall(id);
  ASSERT_EQ(second["status"], "ok") << second.dump();
  EXPECT_EQ(second["data"]["closed_windows"], 0);
  EXPECT_EQ(second["data"]["applied_windows"], 2);
  EXPECT_EQ(second["data"]["needs_opening"], json::array({needs_delay}));
  EXPECT_EQ(session().windows(), after);
}

TEST_F(RecallSessionTest, DuplicateTitlesAreAllReopenedInInstanceKeyOrder) {
  // Two devices on one track share the title "2-Keys/Chorus". Their keys sort
  // "a" before "B" once case is set aside, whatever the stored ordinals say.
  json upper = locator(1, 0);
  upper["device_path_key"] = "B";
  json lower = locator(1, 1);
  lower["device_path_key"] = "a";
  const std::string id = "0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f";
  session().restore(layout(
      id, "chorus pair",
      {plugin_window("Live:2-Keys/Chorus:0", "2-Keys/Chorus", {700, 160, 480, 300}, upper, 0),
       plugin_window("Live:2-Keys/Chorus:5", "2-Keys/Chorus", {740, 200, 480, 300}, lower, 7),
       plugin_window("Live:1-Audio/Reverb:1", "1-Audio/Reverb", {120, 140, 520, 340}, locator(0, 0),
                     0)}));

  const json reply = session().recall(id);
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  const json& data = reply["data"];
  EXPECT_EQ(data["needs_opening"], json::array({{{"title", "2-Keys/Chorus"},
                                                 {"x", 740},
                                                 {"y", 200},
                                                 {"w", 480},
                                                 {"h", 300},
                                                 {"device_locator", lower},
                                                 {"title_instance_ordinal", 0},
                                                 {"plugin_instance_key", "a"},
                                                 {"duplicate_title_group", true},
                                                 {"visible", true}},
                                                {{"title", "2-Keys/Chorus"},
                                                 {"x", 700},
                                                 {"y", 160},
                                                 {"w", 480},
                                                 {"h", 300},
                                                 {"device_locator", upper},
                                                 {"title_instance_ordinal", 1},
                                                 {"plugin_instance_key", "B"},
                                                 {"duplicate_title_group", true},
                                                 {"visible", true}}}))
      << data.dump(2);
  // The open chorus window goes, so that the device reopens both in a known
  // order; the reverb stays and is placed; the choruses are left to the device.
  EXPECT_EQ(data["closed_windows"], 1);
  EXPECT_EQ(data["applied_windows"], 1);
  EXPECT_EQ(data["opened_windows"], 0);
  EXPECT_EQ(data["total_windows"], 3);
  ASSERT_EQ(data["failed_windows"].size(), 2u) << data.dump(2);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const json& entry = data["failed_windows"][i];
    EXPECT_EQ(entry["action"], "open");
    EXPECT_EQ(entry["error"], "deferred_to_bridge");
    EXPECT_EQ(entry["plugin_instance_key"], i == 0 ? "a" : "B");
  }

  const json after = session().windows();
  ASSERT_EQ(after.size(), 3u) << after.dump(2);
  EXPECT_EQ(after[0]["id"], "Live:1-Audio/Reverb:0");
  EXPECT_EQ(listed(after[0]), shown("Live", "1-Audio/Reverb", {120, 140, 520, 340}, true));
  EXPECT_EQ(after[1]["id"], "Live:Demo Set:1");
  EXPECT_EQ(after[2]["id"], "Notes:Shopping list:2");
}

TEST_F(RecallSessionTest, RecallThatCannotProceedChangesNoWindow) {
  const json before = session().windows();
  const json captured = session().data("snapshot")["snapshot"];
  ASSERT_EQ(captured["windows"].size(), 2u) << captured.dump(2);

  struct Case {
    std::string snapshot_id;
    const char* code;
    std::string message;
  };
  const Case cases[] = {
      // A capture has no instance metadata; every plug-in window is named.
      {captured["id"].get<std::string>(), "snapshot_requires_recapture",
       "snapshot is missing plugin instance metadata. recapture layout before recall. details: "
       "#0 title='2-Keys/Chorus': missing device_locator | "
       "#1 title='1-Audio/Reverb': missing device_locator"},
      // Named in the reply in the canonical form, whatever form was sent.
      {"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}", "not_found",
       "snapshot 0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot_id);
    const json reply = session().recall(c.snapshot_id);
    EXPECT_EQ(reply["status"], "error");
    EXPECT_TRUE(reply["data"].is_null());
    EXPECT_EQ(reply["error"], json({{"code", c.code}, {"message", c.message}}));
  }
  EXPECT_EQ(session().windows(), before);
}

// Placing a window un-minimizes it, so a hide applied before the placement
// would be undone while the recall still counted the window as applied.
TEST_F(RecallSessionTest, WindowTheLayoutHidesStaysHidden) {
  const std::string id = "3b2a1908-7f6e-4d5c-9b4a-392817a6b5c4";
  session().restore(layout(id, "hidden reverb",
                           {plugin_window("Live:1-Audio/Reverb:1", "1-Audio/Reverb",
                                          {300, 200, 600, 420}, locator(0, 0), 0,
                                          /*visible=*/false),
                            plugin_window("Live:2-Keys/Chorus:0", "2-Keys/Chorus",
                                          {700, 160, 480, 300}, locator(1, 0), 0)}));
  const json reply = session().recall(id);
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  EXPECT_EQ(reply["data"]["applied_windows"], 2);

  bool seen = false;
  for (const json& w : session().windows()) {
    if (w["title"] != "1-Audio/Reverb") continue;
    seen = true;
    EXPECT_EQ(w["visible"], false) << w.dump();
    EXPECT_EQ(w["x"], 300);
    EXPECT_EQ(w["width"], 600);
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tessaframe::integration
