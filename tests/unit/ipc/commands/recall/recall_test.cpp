/*
 * Tests the recall command, which restores a stored layout snapshot by closing open windows the
 * layout lacks, placing the ones it has, and listing plug-in windows for the device to open. The
 * first fixture drives it through a scripted controller and FakeAxOperations, so the JSON reply
 * and the recorded AX calls can be checked exactly. The later tests build a simulated desktop and
 * run the real AX layer and window controller over it. They compare preview with apply, the
 * Written strategy with the Fast one, and a capture-time display arrangement with the present one.
 * In every test, a snapshot is saved first, recall_command is then driven to completion by
 * run_coroutine, and only after that are the reply and the desktop inspected.
 */
#include "ipc/commands/recall/recall.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/window_controller.hpp"
#include "platform/sim/demo_scene.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_displays.hpp"
#include "unit/core/run_coroutine.hpp"
#include "unit/ipc/commands/fake_ax_operations.hpp"

namespace tessaframe::ipc::commands {
namespace {

using core::LayoutWindowState;
using core::WindowInfo;
using nlohmann::json;
using testing::FakeAxOperations;
using Op = FakeAxOperations::Op;

// Lists what it is told to; recall needs nothing else from a controller.
class ListingController final : public core::WindowController {
 public:
  // The scripted result that list_windows hands back. list() fills it with a vector, and a test
  // may assign an error here directly to make the listing fail.
  std::expected<std::vector<WindowInfo>, core::WindowControllerError> listing;

  // Returns a copy of listing on every call, so recall sees the same answer however often it
  // lists.
  Result<std::vector<WindowInfo>> list_windows() override { co_return listing; }
  Result<void> focus_window(std::string, std::optional<std::uint32_t>) override {
    co_return unused();
  }
  Result<void> set_window_visibility(std::string, bool) override { co_return unused(); }
  Result<void> set_window_bounds(std::string, double, double, double, double) override {
    co_return unused();
  }

 private:
  // Every controller method other than list_windows answers with this Internal error, so any call
  // recall made to one would surface as a failed command.
  static std::unexpected<core::WindowControllerError> unused() {
    return std::unexpected(core::WindowControllerError{core::WindowControllerErrorKind::Internal,
                                                       "not used by recall"});
  }
};

// Default application name for both stored and open windows, so their ids line up unless a test
// passes another app.
constexpr const char* kLiveApp = "Ableton Live";

// Builds a stored window with no plug-in metadata, fixed bounds of 10,20 at 640x480, and visible
// set. Its id is "app:title:0", which is the same scheme open_window uses, so a stored window and
// an open one with equal app and title share an id.
LayoutWindowState stored_window(std::string title, std::string app = kLiveApp) {
  LayoutWindowState w;
  w.window_id = app + ":" + title + ":0";
  w.app_name = std::move(app);
  w.title = std::move(title);
  w.x = 10;
  w.y = 20;
  w.width = 640;
  w.height = 480;
  w.visible = true;
  return w;
}

// Every locator built here has track group "tracks", track index 1 and one Devices segment at 0;
// only the path key varies. This lets the expected JSON be rebuilt with to_json(locator_for(key)).
core::DeviceLocator locator_for(std::string key) {
  core::DeviceLocator locator;
  locator.track_group = "tracks";
  locator.track_index = 1;
  locator.device_path_segments = {{core::DevicePathSegmentKind::Devices, 0}};
  locator.device_path_key = std::move(key);
  return locator;
}

// Uses the key both as the locator's path key and as the plug-in instance key. The ordinal is what
// tells apart stored windows that share a title.
LayoutWindowState stored_plugin(std::string title, std::string key, std::uint32_t ordinal) {
  LayoutWindowState w = stored_window(std::move(title));
  w.device_locator = locator_for(key);
  w.plugin_instance_key = std::move(key);
  w.title_instance_ordinal = ordinal;
  return w;
}

// Sets only id, app and title; an open window carries no bounds here.
WindowInfo open_window(std::string title, std::string app = kLiveApp) {
  WindowInfo w;
  w.id = app + ":" + title + ":0";
  w.app_name = std::move(app);
  w.title = std::move(title);
  return w;
}

// Each test gets fresh storage and a fresh registry, while controller_ and ax_ stay reachable
// through the fixture so tests can script them after state_ has been wired.
class RecallCommandTest : public ::testing::Test {
 protected:
  RecallCommandTest() {
    state_.controller = controller_;
    state_.storage = std::make_shared<core::LayoutStorage>();
    state_.registry = std::make_shared<core::WindowRegistry>();
    state_.ax = ax_;
    // state_ keeps only a pointer to pool_, so state_ must not outlive the fixture.
    state_.blocking = &pool_;
  }

  // Saves the windows under kId with the name "mix". run_coroutine blocks until the save has
  // finished, so a recall made afterwards finds the snapshot.
  void store(std::vector<LayoutWindowState> windows) {
    core::LayoutSnapshot layout;
    layout.id = kId;
    layout.name = "mix";
    layout.windows = std::move(windows);
    tessaframe::testing::run_coroutine(state_.storage->save_snapshot(std::move(layout)));
  }

  // Feeds the same app/title pairs to both the controller listing and the AX fake, so the windows
  // recall lists are also the ones the AX calls can find. Calling value() is valid because a
  // vector was assigned on the line above.
  void list(std::vector<WindowInfo> windows) {
    controller_->listing = std::move(windows);
    std::vector<platform::ax::AxWindowInfo> native;
    for (const auto& w : controller_->listing.value()) {
      native.push_back({.app_name = w.app_name, .title = w.title});
    }
    ax_->set_windows(std::move(native));
  }

  CommandResult recall(core::Uuid id = kId) {
    return tessaframe::testing::run_coroutine(recall_command(state_, core::payload::Recall{id}));
  }

  // Parsed from upper-case text and dereferenced without a check. The replies print it in lower
  // case.
  static inline const core::Uuid kId = *core::Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8");
  std::shared_ptr<ListingController> controller_ = std::make_shared<ListingController>();
  std::shared_ptr<FakeAxOperations> ax_ = std::make_shared<FakeAxOperations>();
  core::BlockingPool pool_{2};
  AppState state_;
};

// Nothing is stored, so recall fails with kNotFound and names the id in lower case.
TEST_F(RecallCommandTest, UnknownSnapshotIsNotFound) {
  const auto result = recall();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (CommandError{core::ErrorCode::kNotFound, "snapshot 67e55044-10b1-426f-9247-bb680e5fe0c8 not found"}));
}

// The error numbers only the flagged windows. 1-Audio/Reverb is the second stored window but is
// reported as #0, while Session View is not flagged at all. Because no AX call is made, the check
// runs before 9-Old/Gone, which the layout lacks, would be closed.
TEST_F(RecallCommandTest, MissingPluginMetadataAsksForRecaptureAndChangesNothing) {
  store({stored_window("Session View"), stored_window("1-Audio/Reverb"), stored_window("2-Bass/Synth")});
  list({open_window("9-Old/Gone")});
  const auto result = recall();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (CommandError{core::ErrorCode::kSnapshotRequiresRecapture,
                          "snapshot is missing plugin instance metadata. recapture layout before "
                          "recall. details: #0 title='1-Audio/Reverb': missing device_locator | "
                          "#1 title='2-Bass/Synth': missing device_locator"}));
  EXPECT_TRUE(ax_->calls().empty());
}

// Stored: Session View, two windows titled 1-Audio/Comp (keys B and a), 2-Bass/Synth, and Max
// Console under app "Max". total_windows is 4, so the Max window is neither counted, closed nor
// placed. Both Comp windows are closed and handed to the device, the stray "1-Audio / Comp" and
// 9-Old/Gone are closed, and only Session View and Synth are placed.
TEST_F(RecallCommandTest, ClosesPlacesAndListsWhatTheDeviceMustOpen) {
  auto comp_b = stored_plugin("1-Audio/Comp", "B", 0);
  // The expected reply clamps x = 1e12 to the int32 maximum, turns y = -7.9 into -7 and the NaN
  // width into 0.
  comp_b.x = 1e12;
  comp_b.y = -7.9;
  comp_b.width = std::numeric_limits<double>::quiet_NaN();
  comp_b.visible = false;  // carried to the device, which hides it once opened
  // The reply renumbers the pair: key a gets ordinal 0 and key B gets ordinal 1, although they
  // were stored as 1 and 0.
  store({stored_window("Session View"), comp_b, stored_plugin("1-Audio/Comp", "a", 1),
         stored_plugin("2-Bass/Synth", "s", 0), stored_window("Max Console", "Max")});
  list({open_window("1-Audio/Comp"), open_window("Session View"), open_window("9-Old/Gone"),
        open_window("2-Bass/Synth"), open_window("1-Audio / Comp"),
        open_window("Max Console", "Max")});

  const auto result = recall();
  ASSERT_TRUE(result.has_value()) << result.error().message;

  // Builds an expected needs_opening entry. The title and the duplicate_title_group flag are fixed
  // because only the two Comp windows are deferred in this case, and h is 480 because both keep
  // stored_window's height.
  const auto needs = [](const char* key, std::uint32_t ordinal, std::int32_t x, std::int32_t y,
                        std::int32_t w, bool visible) {
    return json{{"device_locator", core::to_json(locator_for(key))},
                {"duplicate_title_group", true},
                {"h", 480},
                {"plugin_instance_key", key},
                {"title", "1-Audio/Comp"},
                {"title_instance_ordinal", ordinal},
                {"visible", visible},
                {"w", w},
                {"x", x},
                {"y", y}};
  };
  // Each deferred window also appears under failed_windows, marked with the error
  // deferred_to_bridge and the action open.
  const auto deferred = [](const char* key, std::uint32_t ordinal) {
    return json{{"action", "open"},
                {"device_locator", core::to_json(locator_for(key))},
                {"error", "deferred_to_bridge"},
                {"plugin_instance_key", key},
                {"title", "1-Audio/Comp"},
                {"title_instance_ordinal", ordinal}};
  };
  const json expected = {
      {"applied_windows", 2},  // Session View and 2-Bass/Synth
      {"closed_windows", 3},
      {"failed_windows", {deferred("a", 0), deferred("B", 1)}},
      {"needs_opening",
       {needs("a", 0, 10, 20, 640, true),
        needs("B", 1, std::numeric_limits<std::int32_t>::max(), -7, 0, false)}},
      {"opened_windows", 0},
      {"snapshot_id", "67e55044-10b1-426f-9247-bb680e5fe0c8"},
      {"total_windows", 4},
  };
  // The outcomes are left out of the whole-reply comparison and checked instead by their sequence
  // of actions below.
  json without_outcomes = *result;
  without_outcomes.erase("outcomes");
  EXPECT_EQ(without_outcomes, expected) << result->dump(2);
  // Three closes, two placements, two windows handed on, in that order.
  std::vector<std::string> actions;
  for (const auto& o : (*result)["outcomes"]) actions.push_back(o["action"]);
  EXPECT_THAT(actions, ::testing::ElementsAre("closed", "closed", "closed", "placed", "placed",
                                              "needs_opening", "needs_opening"));

  std::vector<std::string> closed;
  for (const auto& c : ax_->calls(Op::CloseLiveWindow)) closed.push_back(c.title);
  // The expected close order differs from the listing order; "1-Audio / Comp" comes before
  // "1-Audio/Comp" because a space sorts before '/'.
  EXPECT_THAT(closed, ::testing::ElementsAre("1-Audio / Comp", "1-Audio/Comp", "9-Old/Gone"));
  const auto placed = ax_->calls(Op::SetBounds);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].title, "Session View");
  // Session View is placed without an ordinal because it has no instance metadata, while Synth is
  // placed with its stored ordinal 0.
  EXPECT_EQ(placed[0].ordinal, std::nullopt);
  EXPECT_EQ(placed[1].title, "2-Bass/Synth");
  EXPECT_EQ(placed[1].ordinal, 0u);
}

// A failed listing does not fail the recall. Nothing is closed, Session View is still placed, and
// the plug-in window goes to needs_opening with its stored ordinal 2. duplicate_title_group is
// false there because its title is unique in the layout.
TEST_F(RecallCommandTest, FailedListingClosesNothingAndOpensEveryPluginWindow) {
  store({stored_window("Session View"), stored_plugin("1-Audio/Reverb", "r", 2)});
  // The listing is made to fail directly; list() is not called, so the AX fake holds no windows.
  controller_->listing = std::unexpected(core::WindowControllerError{
      core::WindowControllerErrorKind::Internal, "failed to join AX window enumeration task: gone"});

  const auto result = recall();
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ((*result)["closed_windows"], 0);
  EXPECT_EQ((*result)["applied_windows"], 1);
  EXPECT_EQ((*result)["total_windows"], 2);
  ASSERT_EQ((*result)["needs_opening"].size(), 1u);
  EXPECT_EQ((*result)["needs_opening"][0]["title"], "1-Audio/Reverb");
  EXPECT_EQ((*result)["needs_opening"][0]["title_instance_ordinal"], 2);
  EXPECT_EQ((*result)["needs_opening"][0]["duplicate_title_group"], false);
  EXPECT_TRUE(ax_->calls(Op::CloseLiveWindow).empty());
  EXPECT_EQ(ax_->calls(Op::SetBounds).size(), 1u);
}

// A negative size is read as a size never read: moved by position only, and
// said in the reply's warnings.
TEST_F(RecallCommandTest, ANegativeSizeIsMovedByPositionOnlyAndWarnedAbout) {
  // No listing is set, so the controller returns an empty vector. Both placements are still
  // attempted: Mixer by SetPosition alone because its width is negative, and Session View by
  // SetBounds.
  LayoutWindowState mixer = stored_window("Mixer");
  mixer.width = -300;
  mixer.height = 200;
  store({mixer, stored_window("Session View")});
  std::vector<Warning> warnings;
  // Points at a local vector that collects the warnings recall emits. The warning text prints each
  // asked size with one decimal.
  state_.warnings = &warnings;
  const auto result = recall();
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(ax_->calls(Op::SetPosition).size(), 1u);
  EXPECT_EQ(ax_->calls(Op::SetBounds).size(), 1u);
  EXPECT_THAT(warnings,
              ::testing::ElementsAre(Warning{
                  "size_unknown",
                  "'Mixer' asked at -300.0 x 200.0: a negative size is read as unknown, the "
                  "window is moved by position only"}));
}

// Three open windows are absent from the layout, so recall closes each one. The third close fails,
// which turns the whole command into kExecutionError, and the two closes made before it are not
// undone.
TEST_F(RecallCommandTest, CloseErrorIsAnExecutionErrorAndEarlierClosesStay) {
  store({stored_window("Session View")});
  list({open_window("1-Audio/Reverb"), open_window("2-Bass/Synth"), open_window("3-Keys/Piano")});
  ax_->set_override(Op::CloseLiveWindow,
                    [](const FakeAxOperations::Call& call) -> platform::ax::AxResult<void> {
                      // Only 3-Keys/Piano refuses; every other close reports success.
                      if (call.title == "3-Keys/Piano") {
                        return std::unexpected(platform::ax::AxError::failed("no close button"));
                      }
                      return {};
                    });

  const auto result = recall();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      result.error(),
      (CommandError{core::ErrorCode::kExecutionError, "failed to close window '3-Keys/Piano': no close button"}));
  // One window is left in the fake after the two successful closes, and no visibility change
  // follows the failed one.
  EXPECT_EQ(ax_->windows().size(), 1u);
  EXPECT_TRUE(ax_->calls(Op::SetVisibility).empty());
}

// The preview against the simulated desktop itself: every call that reaches
// the application is counted there, so "touches nothing" means no attribute
// write, no action and no posted event, while the same recall afterwards does
// change windows. In each case the preview foretells the recall member by
// member, failures included; only what the recall read back differs.
LayoutWindowState plugin_window(std::string title, std::string key, std::uint32_t ordinal,
                                std::int32_t device, double x, double y) {
  // Builds a window for app "Live" at track 0 with a single Devices segment at the given index.
  // The key serves as both the path key and the instance key, and the size stays at
  // stored_window's 640x480.
  LayoutWindowState w = stored_window(std::move(title), "Live");
  w.x = x;
  w.y = y;
  w.plugin_instance_key = key;
  w.title_instance_ordinal = ordinal;
  // The fields are given in the same order that locator_for assigns them: group, track index,
  // segments, then path key.
  w.device_locator = core::DeviceLocator{
      "tracks", 0, {{core::DevicePathSegmentKind::Devices, device}}, std::move(key)};
  return w;
}

// The same id as kId, written in lower case.
const core::Uuid kStoredLayout = *core::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");

// The command layer over a simulated desktop, with one layout stored.
AppState state_over(std::shared_ptr<platform::sim::SimDesktop> desktop, core::BlockingPool& pool,
                    const std::vector<LayoutWindowState>& windows,
                    const char* displays = nullptr) {
  // Listing, placement and preview all run through this single AxLayerOperations over the
  // simulated desktop, so whatever the recall reads or writes is counted there.
  auto ax = std::make_shared<platform::ax::AxLayerOperations>(std::move(desktop));
  AppState state;
  // The controller keeps a reference to the pool, so the pool must outlive the returned state,
  // which is why every caller declares it first.
  state.controller = std::make_shared<platform::ax::MacOsWindowController>(ax, pool);
  state.storage = std::make_shared<core::LayoutStorage>();
  state.registry = std::make_shared<core::WindowRegistry>();
  state.ax = ax;
  state.blocking = &pool;
  // With displays left null, state.displays stays unset. A name that is given is dereferenced as
  // found, so it must be a known arrangement.
  if (displays != nullptr) {
    state.displays = std::make_shared<platform::sim::SimDisplays>(
        *platform::sim::display_arrangement(displays));
  }
  core::LayoutSnapshot layout;
  layout.id = kStoredLayout;
  layout.name = "stored";
  layout.windows = windows;
  tessaframe::testing::run_coroutine(state.storage->save_snapshot(layout));
  return state;
}

// Each case gets a fresh demo desktop, and its preview must write nothing to the application and
// log only future-tense moves. Running the recall afterwards on the same state must then change
// the desktop and produce the same reply once bounds_read is removed; the case's last_action is
// the action of the reply's final outcome.
TEST(PreviewRecallOnTheDesktop, ReadsOnlyAndForetellsTheRecall) {
  struct Case {
    const char* name;
    const char* displays;
    std::vector<LayoutWindowState> windows;
    const char* last_action;  // of the recall's last outcome
  };
  LayoutWindowState main = stored_window("Demo Set", "Live");
  LayoutWindowState off_main = main;
  // With the "one" arrangement, x = 2500 lies outside the only display, and this case expects the
  // last outcome to be relocated.
  off_main.x = 2500;  // on a display that is not there
  // The demo set as the README's walk-through stores it.
  const std::vector<LayoutWindowState> walk_through = {
      plugin_window("1-Audio/Reverb", "t0/d0", 0, 0, 60, 80),
      plugin_window("1-Audio/Delay", "t0/d1", 0, 1, 600, 90),
      plugin_window("2-Keys/Chorus", "t1/d0", 0, 0, 200, 450),
      plugin_window("2-Keys/Chorus", "t1/d1", 1, 1, 720, 470),
      plugin_window("3-Bass/Compressor", "t2/d0", 0, 0, 340, 300),
  };
  LayoutWindowState missing = stored_window("Arrangement", "Live");
  // Stored under a title the window no longer has: the recall looks for the
  // id's title.
  LayoutWindowState stale = plugin_window("1-Audio/Reverb", "t0/d0", 0, 0, 60, 80);
  // The window id names a title that no open window has, and the expected outcome is failed.
  stale.window_id = "Live:1-Audio/Old Reverb:1";
  LayoutWindowState on_unplugged = main;
  on_unplugged.x = 2000;
  LayoutWindowState unknown_size = main;
  // A size of 0 by 0 is read as unknown, so only the position at x = 6000, off the display, is
  // stored, and the expected outcome is relocated.
  unknown_size.x = 6000;
  unknown_size.width = 0;
  unknown_size.height = 0;
  // A layout that places one window twice, the second time by position only:
  // the second step meets the size the first one gave it.
  LayoutWindowState resized = main;
  resized.x = 100;
  resized.width = 500;
  resized.height = 400;
  LayoutWindowState then_moved = main;
  then_moved.x = 300;
  then_moved.y = 200;
  // A zero size makes the second step a move by position only, so it keeps the 500x400 size the
  // first step set.
  then_moved.width = 0;
  then_moved.height = 0;
  const Case cases[] = {
      {"off every display", "one", {off_main}, "relocated"},
      {"one window placed twice, then by position only", "one", {resized, then_moved}, "placed"},
      {"the walk-through's layout", "one", walk_through, "needs_opening"},
      {"a window that is not open", "one", {main, missing}, "failed"},
      {"a stale window id", "one", {stale}, "failed"},
      {"a window on an unplugged display", "unplugged", {on_unplugged}, "relocated"},
      {"a window of unknown size off screen", "one", {unknown_size}, "relocated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = std::make_shared<platform::sim::SimDesktop>(platform::sim::ClockMode::Virtual);
    platform::sim::populate_demo_scene(*desktop);
    core::BlockingPool pool{2};
    const AppState state = state_over(desktop, pool, c.windows, c.displays);

    // This counter counts only writes to the application; a preview may still read.
    const std::size_t changes_before = desktop->application_changes();
    std::vector<std::string> lines;
    // Captures only the preview's log lines. Capture is cleared before the recall runs, so none of
    // the recall's lines join them, and the lines vector stays alive for as long as capture is on.
    log::capture_stderr_for_testing(&lines);
    const auto preview = tessaframe::testing::run_coroutine(
        recall_command(state, core::payload::Recall{kStoredLayout}, RecallMode::Preview));
    log::capture_stderr_for_testing(nullptr);
    ASSERT_TRUE(preview.has_value()) << preview.error().message;
    EXPECT_EQ(desktop->application_changes(), changes_before);
    // The preview's log says what would happen, never that it did.
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("window moved onto a display"), std::string::npos) << line;
      EXPECT_EQ(line.find("window follows its display"), std::string::npos) << line;
    }
    const bool foretold_move = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("window would be moved onto a display") != std::string::npos ||
             l.find("window would follow its display") != std::string::npos;
    });
    // A future-tense move is logged exactly when the case's last outcome is relocated.
    EXPECT_EQ(foretold_move, std::string_view(c.last_action) == "relocated");

    // The preview must come before the recall, since the recall changes the desktop the preview
    // reads.
    const auto recalled =
        tessaframe::testing::run_coroutine(recall_command(state, core::payload::Recall{kStoredLayout}));
    ASSERT_TRUE(recalled.has_value()) << recalled.error().message;
    EXPECT_GT(desktop->application_changes(), changes_before);

    json foretold = *preview;
    json done = *recalled;
    for (json* reply : {&foretold, &done}) {
      for (json& outcome : (*reply)["outcomes"]) {
        if (reply == &foretold) {
          // The preview reads nothing back, so its bounds_read must be null; it is removed from
          // both replies before they are compared.
          EXPECT_EQ(outcome["bounds_read"], nullptr);
        }
        outcome.erase("bounds_read");
      }
    }
    EXPECT_EQ(foretold, done) << "preview " << preview->dump() << "\nrecall " << recalled->dump();
    EXPECT_EQ(done["outcomes"].back()["action"], c.last_action);
  }
}

// Without the permission nothing can be seen: an ok listing every plug-in
// window under "needs_opening" would read as "nothing is open". The recall is
// refused as its preview is, and changes nothing.
TEST(PreviewRecallOnTheDesktop, WithoutThePermissionRecallAndPreviewAnswerPermissionDenied) {
  // Checked with application_calls rather than application_changes, so not even a read may reach
  // the application while permission is missing.
  for (const RecallMode mode : {RecallMode::Apply, RecallMode::Preview}) {
    SCOPED_TRACE(mode == RecallMode::Apply ? "recall" : "preview");
    auto desktop = std::make_shared<platform::sim::SimDesktop>(platform::sim::ClockMode::Virtual);
    platform::sim::populate_demo_scene(*desktop);
    desktop->set_trusted(false);
    core::BlockingPool pool{2};
    const AppState state = state_over(
        desktop, pool,
        {stored_window("Demo Set", "Live"), plugin_window("1-Audio/Reverb", "t0/d0", 0, 0, 60, 80)});
    const std::size_t before = desktop->application_calls();
    const auto replied = tessaframe::testing::run_coroutine(
        recall_command(state, core::payload::Recall{kStoredLayout}, mode));
    ASSERT_FALSE(replied.has_value()) << replied->dump();
    EXPECT_EQ(replied.error().code, core::ErrorCode::kPermissionDenied);
    EXPECT_THAT(replied.error().message, ::testing::HasSubstr("accessibility permission not granted"));
    EXPECT_EQ(desktop->application_calls(), before);
  }
}

// Live runs and shows no windows: the recall and its preview answer one clear
// error and change nothing, rather than asking the device to open every window.
TEST(PreviewRecallOnTheDesktop, ALiveThatShowsNoWindowsIsOneClearError) {
  // build prepares the desktop for the case, and starts is the prefix the error message must begin
  // with.
  struct Case {
    const char* name;
    std::function<void(platform::sim::SimDesktop&)> build;
    const char* starts;
  };
  const Case cases[] = {
      {"hidden",
       [](platform::sim::SimDesktop& d) {
         platform::sim::populate_demo_scene(d);
         // The demo scene is kept but its application is hidden, which is expected to give a
         // message starting with "live_hidden: ".
         d.set_application_hidden(platform::sim::kDemoLivePid, true);
       },
       "live_hidden: "},
      {"windows on another Space",
       [](platform::sim::SimDesktop& d) {
         // The application exists but has no window at all, which is expected to give a message
         // starting with "live_windows_not_shown: ".
         d.add_application({.name = "Live", .pid = platform::sim::kDemoLivePid});
       },
       "live_windows_not_shown: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = std::make_shared<platform::sim::SimDesktop>(platform::sim::ClockMode::Virtual);
    c.build(*desktop);
    core::BlockingPool pool{2};
    const AppState state = state_over(
        desktop, pool,
        {stored_window("Demo Set", "Live"), plugin_window("1-Audio/Delay", "t0/d1", 0, 1, 600, 90)});
    const std::size_t changes_before = desktop->application_changes();
    // Both modes must give the same error on the same desktop, and the change count is checked
    // only after both have run.
    for (const RecallMode mode : {RecallMode::Preview, RecallMode::Apply}) {
      const auto reply = tessaframe::testing::run_coroutine(
          recall_command(state, core::payload::Recall{kStoredLayout}, mode));
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().code, core::ErrorCode::kExecutionError);
      EXPECT_THAT(reply.error().message, ::testing::StartsWith(c.starts));
    }
    EXPECT_EQ(desktop->application_changes(), changes_before);
  }
}

// The two recall strategies on the same desktop: the fast one must end where
// the written routine ends (same outcomes apart from what was read back, same
// windows where they were left), with fewer calls to the application.
struct StrategyScene {
  // Node ids stay 0 until make_strategy_scene fills them; tests use them to set quirks on a window
  // and to read its state back.
  std::shared_ptr<platform::sim::SimDesktop> desktop =
      std::make_shared<platform::sim::SimDesktop>(platform::sim::ClockMode::Virtual);
  platform::sim::NodeId main = 0;
  platform::sim::NodeId reverb = 0;
  platform::sim::NodeId chorus_a = 0;
  platform::sim::NodeId chorus_b = 0;
  platform::sim::NodeId notes = 0;
};

// Fixed pids so that scene setup and quirk calls can address each application; the Notes pid is
// kept distinct from the music application's.
constexpr platform::ax::Pid kScenePid = 4242;
constexpr platform::ax::Pid kSceneNotesPid = 5151;

// Builds a music application with a main window "Demo Set" at 0,25 sized 1440x875 and a device
// chain under that window. The chain holds four open plug-in windows, two of them titled
// 2-Keys/Chorus, plus 4-Drums/Gate, which starts closed. A second application, Notes, holds one
// window.
StrategyScene make_strategy_scene() {
  StrategyScene s;
  auto& d = *s.desktop;
  d.add_application({.name = "Live", .bundle_id = "com.example.live", .pid = kScenePid, .active = true});
  s.main = d.add_window(
      kScenePid, {.title = "Demo Set", .position = {0, 25}, .size = {1440, 875}, .main = true});
  const auto chain = d.add_device_chain(s.main);
  // Adds a plug-in device to the chain and returns the node of its window, so the scene can keep
  // that node for later quirks or reads.
  const auto device = [&](const char* title, bool open, platform::ax::Point at,
                          platform::ax::Size size) {
    const auto id = d.add_plugin_device(
        chain, {.window_title = title, .open = open, .window_position = at, .window_size = size});
    return d.plugin_window_of(id);
  };
  s.reverb = device("1-Audio/Reverb", true, {120, 140}, {520, 340});
  s.chorus_a = device("2-Keys/Chorus", true, {700, 160}, {480, 300});
  s.chorus_b = device("2-Keys/Chorus", true, {740, 200}, {480, 300});
  device("3-Bass/Compressor", true, {300, 260}, {560, 380});  // not in any layout: closed
  device("4-Drums/Gate", false, {500, 300}, {400, 260});       // not open: the device opens it
  d.add_application({.name = "Notes", .bundle_id = "com.example.notes", .pid = kSceneNotesPid});
  s.notes = d.add_window(kSceneNotesPid,
                         {.title = "Shopping list", .position = {200, 120}, .size = {500, 400}});
  return s;
}

// What one strategy run leaves behind, compared field by field against the other strategy's run.
struct RecallRun {
  json reply;            // without what the placements read back
  std::string desktop;   // every window as the desktop has it afterwards
  std::size_t calls = 0;
};

// Each call builds a fresh scene and applies prepare before the state exists, so both strategies
// start from identical desktops. Only calls made during the recall itself are counted. A failed
// recall becomes {"error": message}, so error cases can be compared too.
RecallRun recall_with(const std::vector<LayoutWindowState>& windows,
                      const std::function<void(StrategyScene&)>& prepare,
                      core::RecallStrategy strategy) {
  StrategyScene scene = make_strategy_scene();
  prepare(scene);
  core::BlockingPool pool{2};
  const AppState state = state_over(scene.desktop, pool, windows, "one");

  RecallRun run;
  const std::size_t before = scene.desktop->application_calls();
  const auto recalled = tessaframe::testing::run_coroutine(
      recall_command(state, core::payload::Recall{kStoredLayout, strategy}));
  run.calls = scene.desktop->application_calls() - before;
  run.reply = recalled ? *recalled : json{{"error", recalled.error().message}};
  for (json& outcome : run.reply["outcomes"]) outcome.erase("bounds_read");
  // Trust is restored before the final listing, so even the permission-denied case can be read
  // back.
  scene.desktop->set_trusted(true);
  const auto listed = platform::ax::list_windows_native(*scene.desktop);
  for (const auto& w : listed.value_or(std::vector<platform::ax::AxWindowInfo>{})) {
    // Writes one line per window: app, quoted title, position, size and a "minimized" marker.
    // Comparing the two strings therefore compares every window's final state.
    run.desktop += w.app_name + " \"" + w.title + "\" " + std::to_string(w.x) + "," +
                   std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
                   std::to_string(w.height) + (w.visible ? "" : " minimized") + "\n";
  }
  return run;
}

// For every case the Fast strategy must give the same reply, leave the same desktop and use no
// more calls than Written. Strictly fewer calls are required only in the first two cases.
TEST(RecallStrategies, FastEndsWhereTheWrittenRoutineEndsWithFewerCalls) {
  const auto reverb = [](double x, double y) { return plugin_window("1-Audio/Reverb", "t0/d0", 0, 0, x, y); };
  const auto chorus = [](std::uint32_t ordinal, double x, double y) {
    // Ordinal 0 maps to key t1/d0 and device index 1, and ordinal 1 maps to key t1/d1 and device
    // index 2; these are stored separately so the two same-titled windows can be told apart.
    return plugin_window("2-Keys/Chorus", "t1/d" + std::to_string(ordinal), ordinal,
                         static_cast<std::int32_t>(1 + ordinal), x, y);
  };
  // Gate is closed in the scene, so both strategies must hand it to the device instead of placing
  // it.
  const LayoutWindowState gate = plugin_window("4-Drums/Gate", "t3/d0", 0, 4, 500, 300);
  // The music application's main window: recall places it like any other
  // (the duplicate-titled plug-in windows are closed and left to the device).
  const auto main = [](double x, double y, double w, double h, bool visible = true) {
    LayoutWindowState n = stored_window("Demo Set", "Live");
    n.x = x;
    n.y = y;
    n.width = w;
    n.height = h;
    n.visible = visible;
    return n;
  };
  const auto sized = [](LayoutWindowState w, double width, double height) {
    w.width = width;
    w.height = height;
    return w;
  };
  const auto hidden = [](LayoutWindowState w) {
    w.visible = false;
    return w;
  };
  LayoutWindowState stale = reverb(60, 80);
  stale.window_id = "Live:1-Audio/Old Reverb:1";
  const auto nothing = [](StrategyScene&) {};

  struct Case {
    const char* name;
    std::vector<LayoutWindowState> windows;
    std::function<void(StrategyScene&)> prepare;
    bool fewer_calls;  // strictly fewer (the benchmark measures how many at scale)
  };
  const Case cases[] = {
      {"moved and resized, same titles told apart",
       {sized(reverb(60, 80), 600, 400), chorus(0, 200, 450), chorus(1, 720, 470),
        main(900, 500, 420, 300), gate},
       nothing,
       true},
      {"already in place",
       {sized(reverb(120, 140), 520, 340), sized(chorus(0, 700, 160), 480, 300),
        sized(chorus(1, 740, 200), 480, 300), main(0, 25, 1440, 875)},
       nothing,
       true},
      {"hidden, and a minimized window shown",
       {reverb(100, 500), main(0, 25, 1440, 875, false)},
       [](StrategyScene& s) {
         // Minimizes the reverb window through an attribute write before the recall runs. The
         // layout shows the reverb and hides the main window.
         const auto element = s.desktop->element_identity(s.reverb);
         (void)s.desktop->set_attribute_value(element, platform::ax::attr::kMinimized,
                                              s.desktop->boolean_true());
       },
       false},
      {"off every display", {reverb(6000, 80), main(-4000, 100, 300, 200)}, nothing, false},
      {"one window placed twice, then by position only",
       {main(100, 100, 500, 400), main(300, 200, 0, 0)}, nothing, false},
      {"a window not open and a stale id",
       {stored_window("Arrangement", "Live"), stale, main(10, 30, 300, 200)}, nothing, false},
      {"unknown size off screen", {main(6000, 100, 0, 0)}, nothing, false},
      {"refused writes and unreadable geometry",
       {reverb(60, 80), hidden(chorus(0, 200, 450)), main(900, 500, 420, 300)},
       [](StrategyScene& s) {
         // The reverb refuses a size write, chorus_a refuses a minimize, and the main window's
         // geometry cannot be read; both strategies must report these failures alike.
         s.desktop->set_window_quirks(s.reverb, {.refuse_size = platform::ax::kErrorCannotComplete});
         s.desktop->set_window_quirks(s.chorus_a,
                                      {.refuse_minimized = platform::ax::kErrorFailure});
         s.desktop->set_window_quirks(s.main, {.geometry_unreadable = true});
       },
       false},
      {"a window that reports itself 3 points off",
       {reverb(60, 80)},
       [](StrategyScene& s) { s.desktop->set_window_quirks(s.reverb, {.position_offset = {3, 0}}); },
       false},
      {"without the permission",
       {reverb(60, 80), main(900, 500, 420, 300)},
       [](StrategyScene& s) { s.desktop->set_trusted(false); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecallRun written = recall_with(c.windows, c.prepare, core::RecallStrategy::Written);
    const RecallRun fast = recall_with(c.windows, c.prepare, core::RecallStrategy::Fast);
    EXPECT_EQ(fast.reply, written.reply) << "fast " << fast.reply.dump() << "\nwritten "
                                         << written.reply.dump();
    EXPECT_EQ(fast.desktop, written.desktop);
    EXPECT_LE(fast.calls, written.calls);

    if (c.fewer_calls) {
      EXPECT_LT(fast.calls, written.calls);
    }
  }
}

// A move by position only reads the window back as every placement does:
// "bounds_read" is the position it read with the size the window has.
TEST(RecallStrategies, AMoveByPositionOnlyReportsWhatItReadBack) {
  // The window is stored at 100,200 with a size of 0 by 0, so it is moved by position only.
  // bounds_read reports the position read back with the scene's existing 1440x875 size, and the
  // window keeps that size.
  for (const core::RecallStrategy strategy :
       {core::RecallStrategy::Written, core::RecallStrategy::Fast}) {
    SCOPED_TRACE(strategy == core::RecallStrategy::Fast ? "fast" : "written");
    StrategyScene scene = make_strategy_scene();
    core::BlockingPool pool{2};
    LayoutWindowState main = stored_window("Demo Set", "Live");
    main.x = 100;
    main.y = 200;
    main.width = 0;
    main.height = 0;
    const AppState state = state_over(scene.desktop, pool, {main}, "one");
    const auto recalled = tessaframe::testing::run_coroutine(
        recall_command(state, core::payload::Recall{kStoredLayout, strategy}));
    ASSERT_TRUE(recalled.has_value()) << recalled.error().message;
    const json& outcome = (*recalled)["outcomes"].back();
    ASSERT_EQ(outcome["title"], "Demo Set") << recalled->dump();
    EXPECT_EQ(outcome["action"], "placed");
    EXPECT_EQ(outcome["bounds_read"], (json{{"x", 100}, {"y", 200}, {"w", 1440}, {"h", 875}}));
    EXPECT_EQ(scene.desktop->window_state(scene.main).size, (platform::ax::Size{1440, 875}));
  }
}

// A layout captured with plug-in windows on the second display of a side by
// side desk, recalled on other arrangements: the open window is placed and
// the closed one handed to the device where their display went, foretold by
// the preview, alike with either strategy, and the log names the display.
TEST(RecallOnOtherDisplays, WindowsFollowTheirDisplayWithEitherStrategy) {
  // Reverb at x = 1500 and gate at x = 2100 both lie on the recorded arrangement's second display,
  // while the main window sits on its main display.
  const LayoutWindowState reverb = plugin_window("1-Audio/Reverb", "t0/d0", 0, 0, 1500, 100);
  const LayoutWindowState gate = plugin_window("4-Drums/Gate", "t3/d0", 0, 4, 2100, 100);
  LayoutWindowState main = stored_window("Demo Set", "Live");
  main.x = 0;
  main.y = 25;
  main.width = 1440;
  main.height = 875;
  struct Case {
    const char* present;
    const char* reverb_action;
    platform::ax::Rect reverb_at;
    std::int32_t gate_x, gate_y;
  };
  // With side_by_side still present nothing moves. Unplugged maps the reverb to 45,99, and the
  // gate keeps its 600-point offset to land at 645. Left_negative puts the reverb at -1860 and the
  // gate at -1860 + 600 = -1260.
  const Case cases[] = {
      {"side_by_side", "placed", {1500, 100, 640, 480}, 2100, 100},
      // Gone: 60,100 into the second display, scaled into the main display's
      // usable part; the gate keeps its 600 points from the reverb.
      {"unplugged", "relocated", {45, 99, 640, 480}, 645, 99},
      // Dragged to the left of the main display: moved by its offset.
      {"left_negative", "relocated", {-1860, 100, 640, 480}, -1260, 100},
  };
  // The arrangement recorded at capture time. state_over then sets the present arrangement from
  // the case, so the two can differ.
  platform::sim::SimDisplays recorded(*platform::sim::display_arrangement("side_by_side"));
  for (const Case& c : cases) {
    for (const auto strategy : {core::RecallStrategy::Written, core::RecallStrategy::Fast}) {
      SCOPED_TRACE(std::string(c.present) +
                   (strategy == core::RecallStrategy::Fast ? " fast" : " written"));
      StrategyScene scene = make_strategy_scene();
      core::BlockingPool pool{2};
      const AppState state = state_over(scene.desktop, pool, {main, reverb, gate}, c.present);
      // Re-saves the stored layout under the same id with the recorded displays added, so recall
      // compares capture-time displays against the present ones.
      auto layout = *tessaframe::testing::run_coroutine(state.storage->get_snapshot(kStoredLayout));
      layout.displays = platform::ax::to_layout_displays(recorded.display_areas());
      tessaframe::testing::run_coroutine(state.storage->save_snapshot(layout));

      // The preview runs before log capture begins, so only the recall's own lines are searched
      // below.
      const auto preview = tessaframe::testing::run_coroutine(recall_command(
          state, core::payload::Recall{kStoredLayout, strategy}, RecallMode::Preview));
      std::vector<std::string> lines;
      log::capture_stderr_for_testing(&lines);
      const auto recalled = tessaframe::testing::run_coroutine(
          recall_command(state, core::payload::Recall{kStoredLayout, strategy}));
      log::capture_stderr_for_testing(nullptr);
      ASSERT_TRUE(preview.has_value() && recalled.has_value());

      json done = *recalled;
      json foretold = *preview;
      for (json* reply : {&done, &foretold}) {
        for (json& outcome : (*reply)["outcomes"]) outcome.erase("bounds_read");
      }
      EXPECT_EQ(foretold, done) << "preview " << foretold.dump() << "\nrecall " << done.dump();
      // The closes of the scene's other plug-in windows come first.
      const auto of = [&done](const char* title) {
        for (const json& o : done["outcomes"]) {
          if (o["title"] == title) return o;
        }
        return json();
      };
      const json placed = of("1-Audio/Reverb");
      EXPECT_EQ(placed["action"], c.reverb_action);
      // bounds_asked always holds the stored bounds; bounds_applied holds where the case expects
      // the window to go.
      EXPECT_EQ(placed["bounds_asked"], (json{{"x", 1500}, {"y", 100}, {"w", 640}, {"h", 480}}));
      EXPECT_EQ(placed["bounds_applied"], (json{{"x", c.reverb_at.x},
                                                {"y", c.reverb_at.y},
                                                {"w", c.reverb_at.width},
                                                {"h", c.reverb_at.height}}));
      EXPECT_EQ(of("Demo Set")["action"], "placed");  // the main display's window stays
      ASSERT_EQ(done["needs_opening"].size(), 1u);
      // The gate's position in needs_opening follows the same display mapping the reverb got.
      EXPECT_EQ(done["needs_opening"][0]["x"], c.gate_x);
      EXPECT_EQ(done["needs_opening"][0]["y"], c.gate_y);

      // Reads the frame directly from the simulated desktop and truncates it to integers, so the
      // comparison does not depend on what recall itself reports.
      const auto frame = scene.desktop->window_state(scene.reverb);
      EXPECT_EQ((platform::ax::Rect{static_cast<std::int32_t>(frame.position.x),
                                    static_cast<std::int32_t>(frame.position.y),
                                    static_cast<std::int32_t>(frame.size.width),
                                    static_cast<std::int32_t>(frame.size.height)}),
                c.reverb_at);
      // A matching line must name the event, carry the reverb's title as a JSON field and include
      // a display field. It is expected only when the reverb was relocated.
      const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("window follows its display") != std::string::npos &&
               l.find("\"title\":\"1-Audio/Reverb\"") != std::string::npos &&
               l.find("\"display\":\"") != std::string::npos;
      });
      EXPECT_EQ(logged, std::string_view(c.reverb_action) == "relocated");
    }
  }
}

}  // namespace
}  // namespace tessaframe::ipc::commands
