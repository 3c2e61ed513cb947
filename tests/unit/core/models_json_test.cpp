/*
 * Checks that to_json on the layout models writes exactly the expected JSON text. A window with no
 * metadata writes null for its three optional metadata members and leaves desired_open_state out.
 * Filled metadata nests the device locator, with segment kinds in lower case. A snapshot adds
 * duplicate_topology, duplicate_groups and displays only when they are set, and WindowInfo writes
 * its fields flat. Whole dump() strings are compared, so sorted key order and number form are
 * checked too: window coordinates come out as 640.0, display rectangles as integers.
 */
#include <gtest/gtest.h>

#include "core/models.hpp"

namespace tessaframe::core {
namespace {

using namespace std::chrono;

// Sets every required window field and leaves every optional one empty. y is negative and
// fractional, so both its sign and its fraction must survive writing.
LayoutWindowState plain_window() {
  LayoutWindowState window;
  window.window_id = "Live:1-Audio/Reverb:0";
  window.app_name = "Live";
  window.title = "1-Audio/Reverb";
  window.x = 80;
  window.y = -12.5;
  window.width = 640;
  window.height = 480;
  window.visible = true;
  return window;
}

// Builds a locator for track 2 of group "tracks" whose device path goes through device 1 and then
// chain 0. The key "2/d1/c0" is passed as a finished string and is written back as given.
DeviceLocator locator() {
  return DeviceLocator{"tracks",
                       2,
                       {{DevicePathSegmentKind::Devices, 1}, {DevicePathSegmentKind::Chains, 0}},
                       "2/d1/c0"};
}

// Absent metadata is written two ways: device_locator, plugin_instance_key and
// title_instance_ordinal appear as null, while desired_open_state does not appear at all.
TEST(ModelsJsonTest, WindowWithoutMetadataWritesNullsAndLeavesOutOpenState) {
  EXPECT_EQ(
      to_json(plain_window()).dump(),
      R"({"app_name":"Live","device_locator":null,"height":480.0,"plugin_instance_key":null,)"
      R"("title":"1-Audio/Reverb","title_instance_ordinal":null,"visible":true,"width":640.0,)"
      R"("window_id":"Live:1-Audio/Reverb:0","x":80.0,"y":-12.5})");
}

TEST(ModelsJsonTest, WindowWithMetadataWritesEveryField) {
  LayoutWindowState window = plain_window();
  window.device_locator = locator();
  window.title_instance_ordinal = 1;
  window.plugin_instance_key = "2/d1/c0";
  // Setting false rather than true shows that a present false is written, whereas an absent value
  // is left out by the test above.
  window.desired_open_state = false;
  const nlohmann::json json = to_json(window);
  // The nested locator keeps its segments in path order inside the array, while the keys of each
  // segment object are sorted.
  EXPECT_EQ(json["device_locator"].dump(),
            R"({"device_path_key":"2/d1/c0","device_path_segments":[{"index":1,"kind":"devices"},)"
            R"({"index":0,"kind":"chains"}],"track_group":"tracks","track_index":2})");
  EXPECT_EQ(json["title_instance_ordinal"], 1);
  EXPECT_EQ(json["plugin_instance_key"], "2/d1/c0");
  EXPECT_EQ(json["desired_open_state"], false);
}

TEST(ModelsJsonTest, SnapshotWritesOptionalPartsOnlyWhenPresent) {
  LayoutSnapshot snapshot;
  // The id is parsed from upper-case text and, per the expected dump, written back in lower case.
  snapshot.id = *Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8");
  snapshot.name = "Mix";
  // A time 250 ms past 09:30 is written with three fraction digits and a trailing Z.
  snapshot.created_at = sys_days{2024y / May / 1} + 9h + 30min + 250ms;
  EXPECT_EQ(
      to_json(snapshot).dump(),
      R"({"created_at":"2024-05-01T09:30:00.250Z","id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
      R"("name":"Mix","windows":[]})");

  snapshot.windows.push_back(plain_window());
  // The members are given as "b" and then "a" but dumped as "a" and then "b", because
  // nlohmann::json objects keep their keys sorted. The null member is kept rather than dropped.
  snapshot.duplicate_topology = nlohmann::json{{"b", {1, 2}}, {"a", nullptr}};
  snapshot.duplicate_groups =
      std::vector<DuplicateGroupState>{{"tracks", 2, "reverb", {locator()}, {"2/d1/c0"}, {1, 0}}};
  const nlohmann::json json = to_json(snapshot);
  EXPECT_EQ(json["windows"].size(), 1u);
  EXPECT_EQ(json["duplicate_topology"].dump(), R"({"a":null,"b":[1,2]})");
  EXPECT_EQ(json["duplicate_groups"].dump(),
            R"([{"instance_keys":["2/d1/c0"],"instance_locators":[{"device_path_key":"2/d1/c0",)"
            R"("device_path_segments":[{"index":1,"kind":"devices"},{"index":0,"kind":"chains"}],)"
            R"("track_group":"tracks","track_index":2}],"open_mask":[1,0],"title_key":"reverb",)"
            R"("track_group":"tracks","track_index":2}])");
  // While displays is empty it is left out of the output rather than written as null.
  EXPECT_FALSE(json.contains("displays"));

  // Each display is a frame and a usable rectangle, each given as x, y, width and height. The
  // second display lies left of the first, at x -1920.
  snapshot.displays = std::vector<LayoutDisplay>{{{0, 0, 1440, 900}, {0, 25, 1440, 805}},
                                                 {{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1080}}};
  EXPECT_EQ(to_json(snapshot)["displays"].dump(),
            R"([{"frame":{"height":900,"width":1440,"x":0,"y":0},)"
            R"("usable":{"height":805,"width":1440,"x":0,"y":25}},)"
            R"({"frame":{"height":1080,"width":1920,"x":-1920,"y":0},)"
            R"("usable":{"height":1080,"width":1920,"x":-1920,"y":0}}])");
}

TEST(ModelsJsonTest, WindowInfoWritesItsNineFields) {
  // The fields are positional: id, app, title, x, y, width, height, then visible (true) and
  // focused (false), matching the expected JSON.
  const WindowInfo window{"Live:Main:0", "Live", "Main", 0, 25, 1440, 875, true, false};
  EXPECT_EQ(
      to_json(window).dump(),
      R"({"app_name":"Live","focused":false,"height":875.0,"id":"Live:Main:0","title":"Main",)"
      R"("visible":true,"width":1440.0,"x":0.0,"y":25.0})");
}

}  // namespace
}  // namespace tessaframe::core
