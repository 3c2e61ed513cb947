// The demo scene with the music application hidden (VELLORAN_SIM_LIVE_HIDDEN),
// against the real binary: a recall and an opening answer one clear error;
// an opening allowed to bring Live to the front shows it first and opens
// the window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

using nlohmann::json;

// Builds the request envelope with the command name as request_id. It takes the next text message
// as the reply, so it relies on one command being answered before the next is sent.
json reply_to(WsClient& client, std::string_view command, json payload) {
  client.send_text(json({{"schema_version", "1.0"},
                         {"request_id", std::string(command)},
                         {"command", command},
                         {"payload", std::move(payload)}})
                       .dump());
  return json::parse(client.read_text());
}

// Builds an open_plugin_window payload for the Delay device, which is track 0, device 1, key
// "t0/d1". The two calls in the test differ only in allow_bring_to_front.
json open_delay(bool bring_to_front) {
  json payload = json::parse(R"({"type":"open_plugin_window",
    "title":"1-Audio/Delay","title_instance_ordinal":0,"plugin_instance_key":"t0/d1",
    "duplicate_title_group":false,"x":600,"y":90,"w":440,"h":290,"wrench_position_index":1,
    "device_locator":{"track_group":"tracks","track_index":0,"device_path_key":"t0/d1",
    "device_path_segments":[{"kind":"devices","index":1}]}})");
  // This flag is the only difference between the opening that must fail while Live is hidden and
  // the opening that must succeed.
  payload["allow_bring_to_front"] = bring_to_front;
  return payload;
}

TEST(LiveHiddenSession, RecallAndOpeningSayLiveIsHiddenUntilItIsBroughtForward) {
  // The helper starts with Live hidden in its simulated desktop. Every command below runs against
  // that state.
  auto helper = HelperProcess::start_serving({{"VELLORAN_SIM_LIVE_HIDDEN", "yes"}});
  ASSERT_NE(helper, nullptr);
  WsClient client(helper->port());

  const std::string id = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
  const json layout = {{"id", id},
                       {"name", "hidden"},
                       {"created_at", "2024-05-01T09:30:00Z"},
                       {"windows", json::array({{{"window_id", "Live:Demo Set:0"},
                                                 {"app_name", "Live"},
                                                 {"title", "Demo Set"},
                                                 {"x", 0},
                                                 {"y", 25},
                                                 {"width", 1440},
                                                 {"height", 875},
                                                 {"visible", true}}})}};
  // Stores a layout holding only Live's main window, so the recalls below find a snapshot and can
  // fail only because Live is hidden.
  ASSERT_EQ(reply_to(client, "restore_snapshot", {{"type", "restore_snapshot"}, {"snapshot", layout}})
                ["status"],
            "ok");

  // Elements of a braced list are evaluated left to right. The recall is therefore sent and
  // answered before the opening without bring-to-front.
  for (const json& reply : {reply_to(client, "recall", {{"type", "recall"}, {"snapshot_id", id}}),
                            reply_to(client, "open_plugin_window", open_delay(false))}) {
    EXPECT_EQ(reply["status"], "error") << reply.dump();
    EXPECT_EQ(reply["error"]["code"], "execution_error") << reply.dump();
    // rfind with position 0 returns 0 only when the message begins with "live_hidden: ". Any other
    // message yields npos or a larger index.
    EXPECT_EQ(reply["error"]["message"].get<std::string>().rfind("live_hidden: ", 0), 0u)
        << reply.dump();
  }

  // With bring-to-front allowed the opening succeeds with an empty reason. The recall that failed
  // before then succeeds.
  const json opened = reply_to(client, "open_plugin_window", open_delay(true));
  ASSERT_EQ(opened["status"], "ok") << opened.dump();
  EXPECT_EQ(opened["data"]["reason"], "") << opened.dump();
  const json recalled = reply_to(client, "recall", {{"type", "recall"}, {"snapshot_id", id}});
  EXPECT_EQ(recalled["status"], "ok") << recalled.dump();
}

}  // namespace
}  // namespace tessaframe::integration
