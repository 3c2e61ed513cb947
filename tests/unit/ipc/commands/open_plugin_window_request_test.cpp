/*
 * Tests the pure helpers behind open_plugin_window and the wrench-state command, calling them
 * directly with no dispatch or fake. build_open_plugin_window_request validates the payload's
 * plug-in metadata in a fixed order and derives request fields from it. clamp_wait_timeout_ms
 * bounds the wait. build_wrench_state_request builds its request, and wrench_state_data and
 * open_plugin_window_data shape the reply JSON from a request, or payload, and a result.
 */
#include "ipc/commands/open_plugin_window_request.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tessaframe::ipc::commands {
namespace {

using json = nlohmann::json;

// The metadata checks in their order, each with its message.
TEST(OpenPluginWindowChecks, FirstFailedCheckNamesTheMissingPiece) {
  // A locator holding only the track group and the path key the payload key is compared against.
  const auto locator = [](std::string key) {
    core::DeviceLocator l;
    l.track_group = "tracks";
    l.device_path_key = std::move(key);
    return l;
  };
  const auto payload = [&](std::optional<std::uint32_t> ordinal, std::optional<std::string> key,
                           std::optional<core::DeviceLocator> loc) {
    core::payload::OpenPluginWindow p;
    p.title = "Serum/1";
    p.title_instance_ordinal = ordinal;
    p.plugin_instance_key = std::move(key);
    p.device_locator = std::move(loc);
    return p;
  };
  struct Case {
    core::payload::OpenPluginWindow payload;
    std::string message;  // empty: passes
  };
  // The ordinal is checked first, so a payload missing all three parts names only the ordinal; an
  // ordinal of 0 passes. The payload key is trimmed of Unicode whitespace, such as the ideographic
  // and non-breaking spaces, before the checks. A key that trims to nothing counts as missing, but
  // the locator's key is compared as given, so "K" and " k " both mismatch.
  const std::vector<Case> cases = {
      {payload(std::nullopt, std::nullopt, std::nullopt),
       "open_plugin_window requires title_instance_ordinal"},
      {payload(0, std::nullopt, locator("k")), "open_plugin_window requires plugin_instance_key"},
      {payload(0, " \t\u3000", locator("k")), "open_plugin_window requires plugin_instance_key"},
      {payload(0, "k", std::nullopt), "open_plugin_window requires device_locator"},
      {payload(0, "k", locator("K")),
       "open_plugin_window plugin_instance_key mismatch with device_locator.device_path_key"},
      {payload(0, "k", locator(" k ")),
       "open_plugin_window plugin_instance_key mismatch with device_locator.device_path_key"},
      {payload(0, " k ", locator("k")), ""},
      {payload(3, "\u00a0k\n", locator("k")), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto built = build_open_plugin_window_request(c.payload);
    if (c.message.empty()) {
      ASSERT_TRUE(built.has_value()) << built.error().message;
      EXPECT_EQ(built->plugin_instance_key, "k");
    } else {
      ASSERT_FALSE(built.has_value());
      // Every failed check reports snapshot_requires_recapture, differing only in the message.
      EXPECT_EQ(built.error(), (CommandError{core::ErrorCode::kSnapshotRequiresRecapture, c.message}));
    }
  }
}

// The title is kept untrimmed, and position and size fields absent in the payload stay absent.
// Unset optional fields default to false or absent, with a 3000 ms wait.
TEST(OpenPluginWindowChecks, RequestFieldsDefaultsAndDerivations) {
  using Kind = core::DevicePathSegmentKind;
  core::payload::OpenPluginWindow p;
  p.title = "  Serum/1 ";
  p.x = -5;
  p.h = 300;
  p.title_instance_ordinal = 2;
  p.plugin_instance_key = "key";
  p.device_locator = core::DeviceLocator{
      "tracks",
      4,
      {{Kind::Chains, 0}, {Kind::Devices, 2}, {Kind::Chains, 1}, {Kind::Devices, 5}},
      "key"};
  const auto plain = build_open_plugin_window_request(p);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->title, "  Serum/1 ");
  EXPECT_EQ(plain->x, -5);
  EXPECT_FALSE(plain->y.has_value());
  EXPECT_FALSE(plain->width.has_value());
  EXPECT_EQ(plain->height, 300);
  EXPECT_EQ(plain->title_instance_ordinal, 2u);
  EXPECT_EQ(plain->leaf_device_index, 2u);  // first "devices" segment
  EXPECT_FALSE(plain->wrench_position_index.has_value());
  EXPECT_EQ(plain->wait_timeout_ms, 3000u);
  EXPECT_FALSE(plain->duplicate_title_group);
  EXPECT_FALSE(plain->allow_bring_to_front);
  EXPECT_FALSE(plain->desired_open_state.has_value());

  p.wrench_position_index = 7;
  p.duplicate_title_group = true;
  p.allow_bring_to_front = true;
  p.desired_open_state = false;
  const auto full = build_open_plugin_window_request(p);
  ASSERT_TRUE(full.has_value());
  // With the optional fields set, the same locator yields the index of the last Devices segment
  // (5) instead of the first (2).
  EXPECT_EQ(full->leaf_device_index, 5u);  // last "devices" segment
  EXPECT_EQ(full->wrench_position_index, 7u);
  EXPECT_TRUE(full->duplicate_title_group);
  EXPECT_TRUE(full->allow_bring_to_front);
  EXPECT_EQ(full->desired_open_state, false);

  // With no Devices segment there is no leaf index; a negative segment index of -4 is raised to 0.
  p.device_locator->device_path_segments = {{Kind::Chains, 3}};
  EXPECT_FALSE(build_open_plugin_window_request(p)->leaf_device_index.has_value());
  p.device_locator->device_path_segments = {{Kind::Devices, -4}};
  EXPECT_EQ(build_open_plugin_window_request(p)->leaf_device_index, 0u);
}

TEST(OpenPluginWindowChecks, WaitTimeoutIsClamped) {
  // The wait is kept between 200 and 10000 ms, and an absent value means 3000, so 50 becomes 200
  // and UINT64_MAX becomes 10000.
  const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
      {std::nullopt, 3000}, {0, 200},       {50, 200},      {200, 200},
      {4000, 4000},         {10000, 10000}, {60000, 10000}, {UINT64_MAX, 10000},
  };
  for (const auto& [requested, expected] : cases) {
    SCOPED_TRACE(requested ? std::to_string(*requested) : "absent");
    EXPECT_EQ(clamp_wait_timeout_ms(requested), expected);
  }
}

TEST(WrenchStateRequest, DefaultsAndReplyData) {
  core::payload::EnforceWrenchState p;
  p.leaf_device_index = 4;
  const WrenchStateRequest report_only = build_wrench_state_request(p);
  // Without desired_open or key, the request carries an empty key and no desired state; the leaf
  // index is copied as is.
  EXPECT_EQ(report_only, (WrenchStateRequest{std::nullopt, "", 4, std::nullopt}));

  p.desired_open = true;
  p.plugin_instance_key = "k";
  p.wrench_position_index = 9;
  EXPECT_EQ(build_wrench_state_request(p), (WrenchStateRequest{9, "k", 4, true}));

  // The reply merges the result's action, attempts, confirmed and is_open with the payload's leaf
  // index and key, plus a fixed wrench_state_source.
  const json data = wrench_state_data(p, WrenchStateResult{"press", 1, true, true});
  EXPECT_EQ(data, (json{{"action", "press"},
                        {"attempts", 1},
                        {"confirmed", true},
                        {"is_open", true},
                        {"leaf_device_index", 4},
                        {"plugin_instance_key", "k"},
                        {"wrench_state_source", "AXCheckBox/AXValue"}}));
}

TEST(OpenPluginWindowData, CarriesTheRequestIdentityBesideTheResult) {
  core::payload::OpenPluginWindow p;
  p.title = "Serum/1";
  p.title_instance_ordinal = 1;
  p.plugin_instance_key = " key ";
  p.device_locator = core::DeviceLocator{"tracks", 2, {}, "key"};
  const auto request = build_open_plugin_window_request(p);
  ASSERT_TRUE(request.has_value());

  // The reply takes the trimmed key and the title from the request, the locator from the payload,
  // and reason and clicked from the result; an absent existing title becomes null.
  const json data = open_plugin_window_data(
      *request, *p.device_locator, OpenPluginWindowResult{"timeout", std::nullopt, true, false});
  EXPECT_EQ(data, (json{{"clicked", true},
                        {"device_locator", core::to_json(*p.device_locator)},
                        {"duplicate_title_group", false},
                        {"existing_title", nullptr},
                        {"plugin_instance_key", "key"},
                        {"reason", "timeout"},
                        {"repositioned", false},
                        {"title", "Serum/1"},
                        {"title_instance_ordinal", 1}}));
}

}  // namespace
}  // namespace tessaframe::ipc::commands
