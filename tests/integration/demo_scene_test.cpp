// Window commands of the real binary against the simulated desktop's demo
// scene, over both transports: POST /command and the WebSocket.
#include <gtest/gtest.h>

#include <boost/beast/http/verb.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

using nlohmann::json;

// Sends one command envelope and hands back the reply envelope; the same
// calls run over either transport.
class Channel {
 public:
  virtual ~Channel() = default;

  json call(std::string_view command, json payload = nullptr) {
    const std::string request_id = "scene-" + std::to_string(++sent_);
    json envelope = {{"schema_version", "1.0"}, {"request_id", request_id}, {"command", command}};
    if (!payload.is_null()) envelope["payload"] = std::move(payload);
    json reply = json::parse(exchange(envelope.dump()));
    EXPECT_EQ(reply["request_id"], request_id) << reply.dump();
    return reply;
  }

  // The reply's data, failing the test when the command did not succeed.
  json data(std::string_view command, json payload = nullptr) {
    json reply = call(command, std::move(payload));
    EXPECT_EQ(reply["status"], "ok") << reply.dump();
    EXPECT_TRUE(reply["error"].is_null()) << reply.dump();
    return reply["data"];
  }

  json windows() { return data("list_windows")["windows"]; }

 protected:
  virtual std::string exchange(const std::string& text) = 0;

 private:
  int sent_ = 0;
};

class HttpChannel final : public Channel {
 public:
  explicit HttpChannel(std::uint16_t port) : client_(port) {}

 private:
  std::string exchange(const std::string& text) override {
    namespace http = boost::beast::http;
    const auto response = client_.send(HttpRequest(http::verb::post, "/command")
                                           .header("Content-Type", "application/json")
                                           .with_body(text));
    // Failed commands are still answered with 200 and an error envelope.
    EXPECT_EQ(response.status, 200u) << response.body;
    return response.body;
  }

  HttpClient client_;
};

class WsChannel final : public Channel {
 public:
  explicit WsChannel(std::uint16_t port) : client_(port) {}

 private:
  std::string exchange(const std::string& text) override {
    client_.send_text(text);
    return client_.read_text();
  }

  WsClient client_;
};

enum class Transport { Http, WebSocket };

std::string transport_name(const ::testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::Http ? "Http" : "WebSocket";
}

struct SceneWindow {
  const char* app;
  const char* title;
  double x, y, width, height;
};

// The demo scene as it starts: each plug-in window that opens comes to the
// front of Live's windows, so the one opened last ("2-Keys/Chorus") leads and
// the main window "Demo Set" comes after the plug-in windows; Notes follows
// Live in the workspace. Live is the active application.
constexpr SceneWindow kChorus{"Live", "2-Keys/Chorus", 700, 160, 480, 300};
constexpr SceneWindow kReverb{"Live", "1-Audio/Reverb", 120, 140, 520, 340};
constexpr SceneWindow kDemoSet{"Live", "Demo Set", 0, 25, 1440, 875};
constexpr SceneWindow kShoppingList{"Notes", "Shopping list", 200, 120, 500, 400};

// The listing expected for `order`, with ids numbered by position and
// `focused` set on the window at position `focused` only.
json expected_listing(const std::vector<SceneWindow>& order, std::size_t focused) {
  json windows = json::array();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const SceneWindow& w = order[i];
    windows.push_back({{"id", std::string(w.app) + ":" + w.title + ":" + std::to_string(i)},
                       {"app_name", w.app},
                       {"title", w.title},
                       {"x", w.x},
                       {"y", w.y},
                       {"width", w.width},
                       {"height", w.height},
                       {"visible", true},
                       {"focused", i == focused}});
  }
  return windows;
}

class DemoSceneTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // A fresh helper per test: focus and capture change the scene.
    helper_ = HelperProcess::start_serving();
    ASSERT_NE(helper_, nullptr);
    if (GetParam() == Transport::Http) {
      channel_ = std::make_unique<HttpChannel>(helper_->port());
    } else {
      channel_ = std::make_unique<WsChannel>(helper_->port());
    }
  }

  Channel& channel() { return *channel_; }

  std::unique_ptr<HelperProcess> helper_;
  std::unique_ptr<Channel> channel_;
};

TEST_P(DemoSceneTest, ListWindowsShowsTheDemoScene) {
  const json windows = channel().windows();
  EXPECT_EQ(windows, expected_listing({kChorus, kReverb, kDemoSet, kShoppingList}, 0))
      << windows.dump(2);
  // Listing changes nothing: ids are stable between two listings of one scene.
  EXPECT_EQ(channel().windows(), windows);
}

TEST_P(DemoSceneTest, FocusBringsTheWindowForwardAndItsApplicationToTheFront) {
  // Focus leaves Live first, so that focusing the plug-in window has to bring
  // Live back to the front, not merely reorder its windows.
  EXPECT_EQ(channel().data("focus", {{"type", "focus"}, {"window_id", "Notes:Shopping list:3"}}),
            json({{"focused_window_id", "Notes:Shopping list:3"}, {"title_instance_ordinal", 0}}));
  const json before = channel().windows();
  EXPECT_EQ(before, expected_listing({kChorus, kReverb, kDemoSet, kShoppingList}, 3));

  const std::string reverb_id = before.at(1).at("id");
  ASSERT_EQ(reverb_id, "Live:1-Audio/Reverb:1");
  EXPECT_EQ(channel().data("focus", {{"type", "focus"}, {"window_id", reverb_id}}),
            json({{"focused_window_id", reverb_id}, {"title_instance_ordinal", 0}}));
  // Raised in front of the other plug-in window, so its id is renumbered.
  EXPECT_EQ(channel().windows(), expected_listing({kReverb, kChorus, kDemoSet, kShoppingList}, 0));
}

// The scene's two "2-Keys/Chorus" devices, the older window open: opening the
// second places the window its press opened, and focusing either by its id
// focuses that one, not the first window of the title.
TEST_P(DemoSceneTest, SameTitledWindowsAreOpenedAndFocusedAsTheirIdsName) {
  const json opened = channel().data(
      "open_plugin_window",
      {{"type", "open_plugin_window"},
       {"title", "2-Keys/Chorus"},
       {"title_instance_ordinal", 1},
       {"plugin_instance_key", "t1/d3"},
       {"device_locator",
        {{"track_group", "tracks"},
         {"track_index", 1},
         {"device_path_segments", json::array({{{"kind", "devices"}, {"index", 3}}})},
         {"device_path_key", "t1/d3"}}},
       {"wrench_position_index", 3},
       {"wait_timeout_ms", 5000},
       {"x", 300},
       {"y", 400},
       {"w", 480},
       {"h", 300}});
  EXPECT_EQ(opened["outcomes"][0]["action"], "placed") << opened.dump();
  // The id of the "2-Keys/Chorus" window at `x` in a fresh listing, and that
  // the listing's front window stands at `front_x`.
  const auto chorus_at = [&](double x, double front_x) {
    const json listed = channel().windows();
    EXPECT_EQ(listed.at(0)["x"], front_x) << listed.dump(2);
    for (const json& w : listed) {
      if (w["title"] == "2-Keys/Chorus" && w["x"] == x) return w["id"].get<std::string>();
    }
    ADD_FAILURE() << "no 2-Keys/Chorus at x " << x << " in " << listed.dump(2);
    return std::string();
  };
  // The window opened comes to the front, where it was placed; the older
  // instance's window stays where it was.
  const std::string older = chorus_at(700, 300);
  EXPECT_EQ(channel().data("focus", {{"type", "focus"}, {"window_id", older}}),
            json({{"focused_window_id", older}, {"title_instance_ordinal", 1}}));
  const std::string newer = chorus_at(300, 700);
  EXPECT_EQ(channel().data("focus", {{"type", "focus"}, {"window_id", newer}}),
            json({{"focused_window_id", newer}, {"title_instance_ordinal", 1}}));
  chorus_at(700, 300);
}

TEST_P(DemoSceneTest, FocusOnAWindowThatIsNotThereIsNotFound) {
  struct Case {
    const char* window_id;
    const char* message;
  };
  const Case cases[] = {
      {"Live:1-Audio/Phaser:0", "window not found: 1-Audio/Phaser"},
      {"Live:1-Audio/Delay:1", "window not found: 1-Audio/Delay"},  // a device whose window is shut
      {"Finder:Recents:0", "application not found: Finder"},
      {"Live:1-Audio/Reverb", "invalid window_id format: Live:1-Audio/Reverb"},
      {"   ", "window_id is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window_id);
    const json reply = channel().call("focus", {{"type", "focus"}, {"window_id", c.window_id}});
    EXPECT_EQ(reply["status"], "error");
    EXPECT_TRUE(reply["data"].is_null());
    EXPECT_EQ(reply["error"], json({{"code", "not_found"}, {"message", c.message}}));
  }
  // Nothing was focused on the way.
  EXPECT_EQ(channel().windows(), expected_listing({kChorus, kReverb, kDemoSet, kShoppingList}, 0));
}

TEST_P(DemoSceneTest, SnapshotCapturesTheOpenPluginWindowsWithoutMetadata) {
  const json snapshot =
      channel().data("snapshot", {{"type", "snapshot"}, {"name", "scene"}})["snapshot"];

  json expected_windows = json::array();
  std::size_t index = 0;
  for (const SceneWindow& w : {kChorus, kReverb}) {
    expected_windows.push_back(
        {{"window_id", std::string("Live:") + w.title + ":" + std::to_string(index++)},
         {"app_name", "Live"},
         {"title", w.title},
         {"x", w.x},
         {"y", w.y},
         {"width", w.width},
         {"height", w.height},
         {"visible", true},
         {"device_locator", nullptr},
         {"title_instance_ordinal", nullptr},
         {"plugin_instance_key", nullptr}});
  }
  // Neither the main window nor Notes' window is a plug-in window; no
  // "focused" is kept and nothing the device would add is invented.
  EXPECT_EQ(snapshot["windows"], expected_windows) << snapshot.dump(2);
  EXPECT_EQ(snapshot["name"], "scene");
  EXPECT_FALSE(snapshot.contains("duplicate_topology"));
  EXPECT_FALSE(snapshot.contains("duplicate_groups"));
  const std::string id = snapshot["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
  const std::string created_at = snapshot["created_at"];
  EXPECT_TRUE(created_at.ends_with("Z")) << created_at;

  const json listed = channel().data("list_snapshots");
  EXPECT_EQ(listed, json({{"snapshots", json::array({{{"id", id},
                                                      {"name", "scene"},
                                                      {"created_at", created_at},
                                                      {"window_count", 2}}})}}));
  // Capturing touches no window.
  EXPECT_EQ(channel().windows(), expected_listing({kChorus, kReverb, kDemoSet, kShoppingList}, 0));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, DemoSceneTest,
                         ::testing::Values(Transport::Http, Transport::WebSocket), transport_name);

}  // namespace
}  // namespace tessaframe::integration
