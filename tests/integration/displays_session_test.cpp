// Off-screen windows against the real binary: a layout made on two displays,
// the second one unplugged in the simulated desktop, then previewed and
// recalled. Every window must end where a display shows it, and the reply
// must say so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

using nlohmann::json;

json call(WsClient& client, std::string_view command, json payload) {
  client.send_text(json({{"schema_version", "1.0"},
                         {"request_id", std::string(command)},
                         {"command", command},
                         {"payload", std::move(payload)}})
                       .dump());
  json reply = json::parse(client.read_text());
  EXPECT_EQ(reply["status"], "ok") << reply.dump();
  return reply["data"];
}

json live_window(std::string_view title, int x, int y, int w, int h) {
  return {{"window_id", "Live:" + std::string(title) + ":0"},
          {"app_name", "Live"},
          {"title", title},
          {"x", x},
          {"y", y},
          {"width", w},
          {"height", h},
          {"visible", true}};
}

// A plug-in window with the metadata a recall needs.
json plugin_window(std::string_view title, int x, int y, int w, int h, int device) {
  json window = live_window(title, x, y, w, h);
  window["device_locator"] = {
      {"track_group", "tracks"},
      {"track_index", 0},
      {"device_path_segments", json::array({{{"kind", "devices"}, {"index", device}}})},
      {"device_path_key", "t0/d" + std::to_string(device)}};
  window["plugin_instance_key"] = "t0/d" + std::to_string(device);
  window["title_instance_ordinal"] = 0;
  return window;
}

// The top 40 x 20 of the window on the 1440 x 900 main display.
bool on_main_display(const json& w) {
  const int x = w["x"], y = w["y"], width = w["width"];
  return x + 40 <= 1440 && x + width >= 40 && y >= 0 && y + 20 <= 900;
}

TEST(DisplaysSession, UnpluggedDisplayWindowsAreRelocatedOntoTheMainOne) {
  auto helper = HelperProcess::start_serving({{"VELLORAN_SIM_DISPLAYS", "side_by_side"}});
  ASSERT_NE(helper, nullptr);
  WsClient client(helper->port());

  // Captured with both displays: the windows sat on the second one (x >= 1440).
  const std::string id = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
  const json layout = {
      {"id", id},
      {"name", "two displays"},
      {"created_at", "2024-05-01T09:30:00Z"},
      {"windows", json::array({live_window("Demo Set", 1500, 40, 1800, 1000),
                               plugin_window("1-Audio/Reverb", 2600, 500, 520, 340, 0)})}};
  call(client, "restore_snapshot", {{"type", "restore_snapshot"}, {"snapshot", layout}});

  const std::size_t from = helper->output_lines().size();
  helper->write_stdin("unplug\n");
  ASSERT_TRUE(helper->wait_for_output_line(
      [](std::string_view line) { return line.find("display unplugged") != std::string_view::npos; },
      from));

  const json before = call(client, "list_windows", {{"type", "list_windows"}})["windows"];
  const json preview = call(client, "preview_recall", {{"type", "recall"}, {"snapshot_id", id}});
  EXPECT_EQ(call(client, "list_windows", {{"type", "list_windows"}})["windows"], before)
      << "the preview changed a window";

  const json recalled = call(client, "recall", {{"type", "recall"}, {"snapshot_id", id}});
  // "2-Keys/Chorus" is not in the layout: closed first, then both windows placed.
  ASSERT_EQ(recalled["outcomes"].size(), 3u) << recalled.dump(2);
  EXPECT_EQ(recalled["outcomes"][0]["action"], "closed");
  for (std::size_t i = 1; i < 3; ++i) {
    const json& outcome = recalled["outcomes"][i];
    EXPECT_EQ(outcome["action"], "relocated") << outcome.dump();
    EXPECT_TRUE(outcome["bounds_read"].is_object()) << outcome.dump();
  }
  EXPECT_EQ(preview["outcomes"].size(), recalled["outcomes"].size());
  for (std::size_t i = 0; i < preview["outcomes"].size(); ++i) {
    EXPECT_EQ(preview["outcomes"][i]["action"], recalled["outcomes"][i]["action"]);
    EXPECT_EQ(preview["outcomes"][i]["bounds_applied"], recalled["outcomes"][i]["bounds_applied"]);
  }
  EXPECT_EQ(recalled["applied_windows"], 2);
  EXPECT_EQ(recalled["failed_windows"], json::array());

  const json after = call(client, "list_windows", {{"type", "list_windows"}})["windows"];
  int checked = 0;
  for (const json& w : after) {
    if (w["app_name"] != "Live") continue;
    ++checked;
    EXPECT_TRUE(on_main_display(w)) << w.dump();
  }
  EXPECT_EQ(checked, 2);  // "2-Keys/Chorus" was closed: not in the layout
}

}  // namespace
}  // namespace tessaframe::integration
