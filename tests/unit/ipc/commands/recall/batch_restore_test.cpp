/*
 * Drives restore_and_manage_batch through a fake accessibility layer and checks both the result it
 * returns and the exact sequence of window operations it issues. The fixture's run helper hands
 * restore, close and open lists to the coroutine and waits for it on the test thread. call_log
 * flattens the fake's recorded calls into "op app|title" strings so their order can be asserted.
 * The tests cover the order close, then place, then defer; per-window failure entries; preview
 * mode, which reports outcomes without touching any window; cleanup of stored sizes and
 * coordinates; and errors that abort the whole batch.
 */
#include "ipc/commands/recall/batch_restore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_displays.hpp"
#include "unit/core/run_coroutine.hpp"
#include "unit/ipc/commands/fake_ax_operations.hpp"

namespace tessaframe::ipc::commands {
namespace {

using core::LayoutWindowState;
using nlohmann::json;
using testing::FakeAxOperations;
using Op = FakeAxOperations::Op;
using platform::ax::AxError;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a stored window that is visible, 300 x 200 at (10, 20), under app "Ableton Live". Tests
// change single fields from this base, so expectations such as height 200 or a call's x of 10 come
// from these defaults.
LayoutWindowState window(std::string id, std::string title, std::optional<std::string> key = {},
                         std::optional<std::uint32_t> ordinal = {}) {
  LayoutWindowState w;
  w.window_id = std::move(id);
  w.app_name = "Ableton Live";
  w.title = std::move(title);
  w.x = 10;
  w.y = 20;
  w.width = 300;
  w.height = 200;
  w.visible = true;
  w.plugin_instance_key = std::move(key);
  w.title_instance_ordinal = ordinal;
  return w;
}

class BatchRestoreTest : public ::testing::Test {
 protected:
  // Passes no BatchOptions, so tests that need displays, preview or a listing call
  // restore_and_manage_batch directly. ax_ is read when run is called, so a loop that replaces ax_
  // gets a fresh fake on each call.
  std::expected<BatchRestoreResult, std::string> run(std::vector<LayoutWindowState> restore,
                                                     std::vector<std::string> close = {},
                                                     std::vector<LayoutWindowState> open = {}) {
    return tessaframe::testing::run_coroutine(restore_and_manage_batch(
        ax_, pool_, std::move(restore), std::move(close), std::move(open)));
  }

  // "op app|title" for every call, in order.
  std::vector<std::string> call_log() const {
    std::vector<std::string> out;
    for (const auto& c : ax_->calls()) {
      // The names are indexed by the Op enum's numeric value, so this array must list exactly one
      // name per Op, in the enum's declaration order.
      const char* names[] = {"list", "focus", "visibility", "bounds", "position", "close"};
      out.push_back(std::string(names[static_cast<int>(c.op)]) + " " + c.app_name + "|" + c.title);
    }
    return out;
  }

  // Replaced at the top of each table case so every case starts with an empty call log and no
  // failure or override settings.
  std::shared_ptr<FakeAxOperations> ax_ = std::make_shared<FakeAxOperations>();
  core::BlockingPool pool_{2};
};

// With three empty lists the batch succeeds with all counts at zero and issues no call at all, not
// even a listing.
TEST_F(BatchRestoreTest, NothingToDo) {
  const auto result = run({});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->applied_windows, 0u);
  EXPECT_EQ(result->closed_windows, 0u);
  EXPECT_EQ(result->opened_windows, 0u);
  EXPECT_TRUE(result->failed_windows.empty());
  EXPECT_TRUE(ax_->calls().empty());
}

TEST_F(BatchRestoreTest, ClosesThenPlacesThenDefersInOrder) {
  // The id carries app and title while the stored title differs ("stored title/x"); the log shows
  // the title parsed from the id, "1-Audio/Filter: A", is the one the batch uses.
  auto plugin = window("Ableton Live:1-Audio/Filter: A:2", "stored title/x", "k1", 3);
  plugin.visible = false;
  // x of 1e12 exceeds int32, y is NaN and width is 1.9: the bounds call is expected to get x
  // clamped to INT32_MAX, y 0 and width 1.
  plugin.x = 1e12;
  plugin.y = std::numeric_limits<double>::quiet_NaN();
  plugin.width = 1.9;
  // Without a plug-in key and with a non-plug-in title, its stored ordinal 5 is expected to be
  // dropped from both calls.
  auto arrangement = window("Live:Arrangement:0", "Arrangement", std::nullopt, 5);
  // This id cannot be split into app and title, so the stored app_name "Live 12" and title
  // "Session View" are used instead, as the log shows.
  auto undecodable = window("mock-window-1", "Session View");
  undecodable.app_name = "Live 12";
  // reopened and padded_reopened also appear in the open list, so the batch leaves them to the
  // device: no call for them appears in the log and only three windows count as applied.
  auto reopened = window("Live:2-Bass/Synth:0", "2-Bass/Synth", "k2", 0);
  auto padded_reopened = window("Live:3-Keys/Piano:0", "3-Keys/Piano", " k3", 0);

  core::DeviceLocator locator;
  locator.track_group = "tracks";
  locator.track_index = 2;
  locator.device_path_segments = {{core::DevicePathSegmentKind::Devices, 1}};
  locator.device_path_key = "k2";
  auto open_synth = reopened;
  open_synth.device_locator = locator;
  // The deferred entry reports ordinal 1 and the locator from this open-list copy, not the 0
  // stored on the restored window.
  open_synth.title_instance_ordinal = 1;
  auto open_piano = padded_reopened;
  // The key differs from the restored window's " k3" only in padding, yet that restored window is
  // still left untouched.
  open_piano.plugin_instance_key = "k3 ";
  // With no key, locator or ordinal, the deferred entry reports each of those three fields as
  // null.
  auto open_bare = window("Live:4-Drums/Kit:0", "4-Drums/Kit");

  const auto result = run({plugin, reopened, arrangement, padded_reopened, undecodable},
                          {"A/1", "B/2"}, {open_synth, open_piano, open_bare});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->closed_windows, 2u);
  EXPECT_EQ(result->applied_windows, 3u);
  // The three open entries are not opened here but reported as deferred_to_bridge failures, so
  // opened_windows stays 0.
  EXPECT_EQ(result->opened_windows, 0u);

  // Windows the device reopens are not touched; the id decides app and title.
  EXPECT_THAT(call_log(), ::testing::ElementsAre(
                              "close |A/1", "close |B/2",                                //
                              "bounds Ableton Live|1-Audio/Filter: A",                   //
                              "visibility Ableton Live|1-Audio/Filter: A",               //
                              "bounds Live|Arrangement", "visibility Live|Arrangement",  //
                              "bounds Live 12|Session View", "visibility Live 12|Session View"));

  // Each list is filtered by op, so index 0 is the plug-in window and index 1 the Arrangement
  // window, in restore order.
  const auto visibility = ax_->calls(Op::SetVisibility);
  const auto bounds = ax_->calls(Op::SetBounds);
  ASSERT_EQ(bounds.size(), 3u);
  // The plug-in window was stored hidden, so its visibility call carries false.
  EXPECT_FALSE(visibility[0].visible);
  EXPECT_TRUE(visibility[1].visible);
  // Ordinals only for plug-in titles, judged by the stored title.
  EXPECT_EQ(visibility[0].ordinal, 3u);
  EXPECT_EQ(bounds[0].ordinal, 3u);
  EXPECT_EQ(visibility[1].ordinal, std::nullopt);
  EXPECT_EQ(bounds[1].ordinal, std::nullopt);
  EXPECT_EQ(bounds[0].x, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(bounds[0].y, 0);
  EXPECT_EQ(bounds[0].width, 1);
  EXPECT_EQ(bounds[0].height, 200);

  // failed_windows holds only the three deferred opens, in open-list order; the entry at index 1
  // is not checked here.
  ASSERT_EQ(result->failed_windows.size(), 3u);
  EXPECT_EQ(result->failed_windows[0], (json{{"action", "open"},
                                             {"device_locator", core::to_json(locator)},
                                             {"error", "deferred_to_bridge"},
                                             {"plugin_instance_key", "k2"},
                                             {"title", "2-Bass/Synth"},
                                             {"title_instance_ordinal", 1}}));
  EXPECT_EQ(result->failed_windows[2], (json{{"action", "open"},
                                             {"device_locator", nullptr},
                                             {"error", "deferred_to_bridge"},
                                             {"plugin_instance_key", nullptr},
                                             {"title", "4-Drums/Kit"},
                                             {"title_instance_ordinal", nullptr}}));
}

// One window of each kind of outcome, checked against the one-display desktop.
struct OutcomeScene {
  std::vector<LayoutWindowState> restore;
  std::vector<std::string> close{"Gone/1", "Gone/2"};
  std::vector<LayoutWindowState> open;
  std::shared_ptr<platform::sim::SimDisplays> displays = std::make_shared<platform::sim::SimDisplays>();
  // Points at displays, which is declared just before options; members initialise in declaration
  // order, so this order must not change.
  BatchOptions options{.displays = displays.get()};

  OutcomeScene() {
    restore.push_back(window("Ableton Live:Arrangement:0", "Arrangement"));
    auto off_screen = window("Ableton Live:Mixer:0", "Mixer");
    off_screen.x = 3000;  // on a display that is gone
    restore.push_back(off_screen);
    auto hidden = window("Ableton Live:Browser:0", "Browser");
    hidden.visible = false;
    restore.push_back(hidden);
    // A plug-in window in the open list gives a needs_opening outcome, not an AX call.
    open.push_back(window("Ableton Live:1-Audio/Reverb:0", "1-Audio/Reverb", "r1", 0));
  }
};

// Flattens outcomes to "action title" strings in result order, so a whole outcome sequence can be
// compared at once.
std::vector<std::string> actions(const BatchRestoreResult& result) {
  std::vector<std::string> out;
  for (const auto& o : result.outcomes) {
    out.push_back(o["action"].get<std::string>() + " " + o["title"].get<std::string>());
  }
  return out;
}

TEST_F(BatchRestoreTest, OutcomesInOrderAndOffScreenTargetsRelocated) {
  // Closes report success, and one of the two close targets is dropped, so the outcomes begin with
  // a single closed entry.
  ax_->set_close_result(true);
  OutcomeScene scene;
  scene.close.pop_back();
  const auto result = tessaframe::testing::run_coroutine(restore_and_manage_batch(
      ax_, pool_, scene.restore, scene.close, scene.open, scene.options));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_THAT(actions(*result),
              ::testing::ElementsAre("closed Gone/1", "placed Arrangement", "relocated Mixer",
                                     "hidden Browser", "needs_opening 1-Audio/Reverb"));
  // Arrangement, Mixer and Browser each count as applied: a relocated or hidden window counts as
  // much as a placed one.
  EXPECT_EQ(result->applied_windows, 3u);
  const json& mixer = result->outcomes[2];
  // bounds_asked keeps the stored rectangle while bounds_applied holds where the off-screen rule
  // put it.
  EXPECT_EQ(mixer["bounds_asked"], (json{{"x", 3000}, {"y", 20}, {"w", 300}, {"h", 200}}));
  // Into the main display's usable part: below its menu bar.
  EXPECT_EQ(mixer["bounds_applied"], (json{{"x", 1140}, {"y", 25}, {"w", 300}, {"h", 200}}));
  EXPECT_EQ(mixer["error"], nullptr);
  // The window was placed where the rule put it; the layout's copy is untouched.
  bool moved = false;
  for (const auto& c : ax_->calls()) {
    if (c.op == Op::SetBounds && c.title == "Mixer") moved = c.x == 1140 && c.y == 25;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(scene.restore[1].x, 3000);
}

// Preview reports both closes as done and counts them, along with the three restores, while the
// call log stays empty. bounds_read of the hidden Browser outcome is null because nothing was
// read.
TEST_F(BatchRestoreTest, PreviewAnswersTheSameOutcomesWithoutOneWindowOperation) {
  OutcomeScene scene;
  scene.options.preview = true;
  const auto result = tessaframe::testing::run_coroutine(restore_and_manage_batch(
      ax_, pool_, scene.restore, scene.close, scene.open, scene.options));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(ax_->calls().empty());
  EXPECT_THAT(actions(*result),
              ::testing::ElementsAre("closed Gone/1", "closed Gone/2", "placed Arrangement",
                                     "relocated Mixer", "hidden Browser",
                                     "needs_opening 1-Audio/Reverb"));
  EXPECT_EQ(result->closed_windows, 2u);
  EXPECT_EQ(result->applied_windows, 3u);
  EXPECT_EQ(result->outcomes[3]["bounds_read"], nullptr);
}

// A close that reports false is a per-window failure with error window_not_closed; the batch still
// restores the Arrangement window after it.
TEST_F(BatchRestoreTest, WindowNotClosedIsRecordedAndTheBatchGoesOn) {
  ax_->set_close_result(false);
  const auto result = run({window("Live:Arrangement:0", "Arrangement")}, {"Gone/1"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->closed_windows, 0u);
  EXPECT_EQ(result->applied_windows, 1u);
  ASSERT_EQ(result->failed_windows.size(), 1u);
  EXPECT_EQ(result->failed_windows[0],
            (json{{"action", "close"}, {"error", "window_not_closed"}, {"title", "Gone/1"}}));
}

// A close that returns an AX error aborts the batch: D/4 is never tried, no restore or open takes
// place, and the result is only the error message. The windows already closed stay closed.
TEST_F(BatchRestoreTest, CloseErrorStopsTheBatchAndEarlierClosesStay) {
  ax_->set_windows({{.app_name = "Live", .title = "A/1"},
                    {.app_name = "Live", .title = "B/2"},
                    {.app_name = "Live", .title = "C/3"}});
  ax_->set_override(Op::CloseLiveWindow,
                    [](const FakeAxOperations::Call& call) -> platform::ax::AxResult<void> {
                      if (call.title == "C/3") {
                        return std::unexpected(platform::ax::AxError::failed("press failed"));
                      }
                      return {};
                    });
  const auto result = run({window("Live:Arrangement:0", "Arrangement")},
                          {"A/1", "B/2", "C/3", "D/4"}, {window("Live:E/5:0", "E/5")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "failed to close window 'C/3': press failed");
  EXPECT_EQ(ax_->windows().size(), 1u);  // A/1 and B/2 were closed for good
  EXPECT_THAT(call_log(), ::testing::ElementsAre("close |A/1", "close |B/2", "close |C/3"));
}

// Each case rebuilds the fake so that failure settings do not carry over. The entry's error joins
// both messages bounds first, separated by "; ".
TEST_F(BatchRestoreTest, FailedWritesBecomeOneEntryPerWindow) {
  struct Case {
    const char* name;
    std::optional<std::string> visibility_error;
    std::optional<std::string> bounds_error;
    std::optional<std::string> expected;  // the entry's "error", or applied
  };
  const Case cases[] = {
      {"both succeed", {}, {}, {}},
      {"visibility fails", "v broke", {}, "set_window_visibility: v broke"},
      {"bounds fails, visibility still written", {}, "b broke", "set_window_bounds: b broke"},
      {"both fail, bounds first", "v broke", "b broke",
       "set_window_bounds: b broke; set_window_visibility: v broke"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ax_ = std::make_shared<FakeAxOperations>();
    if (c.visibility_error) ax_->fail(Op::SetVisibility, AxError::failed(*c.visibility_error));
    // Bounds fails with not_found and visibility with failed, yet the entry text shows only each
    // message after the operation name, not the error kind.
    if (c.bounds_error) ax_->fail(Op::SetBounds, AxError::not_found(*c.bounds_error));
    const auto result = run({window("Live 12:1-Audio/Comp:4", "1-Audio/Comp", "kc", 1),
                             window("Live 12:Mixer:0", "Mixer")});
    ASSERT_TRUE(result.has_value()) << result.error();
    // Both windows get both writes in every case, so a failed write skips neither the other write
    // nor the next window.
    EXPECT_EQ(ax_->calls(Op::SetBounds).size(), 2u);
    EXPECT_EQ(ax_->calls(Op::SetVisibility).size(), 2u);
    if (!c.expected) {
      EXPECT_EQ(result->applied_windows, 2u);
      EXPECT_TRUE(result->failed_windows.empty());
      continue;
    }
    // A fail setting hits every call of that op, so both windows fail and neither counts as
    // applied.
    EXPECT_EQ(result->applied_windows, 0u);
    ASSERT_EQ(result->failed_windows.size(), 2u);
    EXPECT_EQ(result->failed_windows[0], (json{{"action", "restore"},
                                               {"app", "Live 12"},
                                               {"error", *c.expected},
                                               {"plugin_instance_key", "kc"},
                                               {"title", "1-Audio/Comp"},
                                               {"title_instance_ordinal", 1}}));
    // The Mixer entry still carries these two fields, as null, because its stored window has
    // neither.
    EXPECT_EQ(result->failed_windows[1]["plugin_instance_key"], nullptr);
    EXPECT_EQ(result->failed_windows[1]["title_instance_ordinal"], nullptr);
  }
}

TEST_F(BatchRestoreTest, AStoredSizeOfZeroByZeroIsUnknownAndLeftAlone) {
  // A listing that could not read a window's size records 0 x 0; writing that
  // back would shrink the window to 1 x 1.
  struct Case {
    double width;
    double height;
    const char* expected_op;
  };
  const Case cases[] = {
      {0, 0, "position Live|Mixer"},
      {-0.0, 0, "position Live|Mixer"},
      {0, 200, "bounds Live|Mixer"},
      {300, 0, "bounds Live|Mixer"},
      {0.5, 0.5, "bounds Live|Mixer"},
      // No window has a negative size: written as 1 x 1, the window would be
      // lost at the edge of a display.
      {-300, 200, "position Live|Mixer"},
      {300, -0.5, "position Live|Mixer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ax_ = std::make_shared<FakeAxOperations>();
    auto mixer = window("Live:Mixer:0", "Mixer");
    mixer.width = c.width;
    mixer.height = c.height;
    const auto result = run({mixer});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->applied_windows, 1u);
    EXPECT_THAT(call_log(), ::testing::ElementsAre(c.expected_op, "visibility Live|Mixer"));
    const auto calls = ax_->calls();
    // Whether the window is moved by position or by bounds, the stored x and y are passed on
    // unchanged.
    EXPECT_EQ(calls[0].x, 10);
    EXPECT_EQ(calls[0].y, 20);
  }
  // A failed move is reported like a failed placement.
  ax_ = std::make_shared<FakeAxOperations>();
  ax_->fail(Op::SetPosition, AxError::not_found("window not found: Mixer"));
  auto mixer = window("Live:Mixer:0", "Mixer");
  mixer.width = 0;
  mixer.height = 0;
  const auto result = run({mixer});
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->failed_windows.size(), 1u);
  // A failed position move is reported under the name set_window_bounds, the same one a failed
  // bounds write uses.
  EXPECT_EQ(result->failed_windows[0]["error"], "set_window_bounds: window not found: Mixer");
}

// A window of unknown size is moved by position only, so the rectangle the
// off-screen rule must keep reachable is the one it has now.
TEST_F(BatchRestoreTest, UnknownSizeOffScreenIsMovedOnAtItsOwnSize) {
  struct Case {
    const char* name;
    std::optional<platform::ax::Rect> listed;  // the window as it is now
    json applied;
    const char* action;
  };
  // Stored at y 20, moved into the usable part: below the 25-point menu bar.
  const Case cases[] = {
      {"its own size decides", platform::ax::Rect{100, 100, 800, 600},
       json{{"x", 640}, {"y", 25}, {"w", 800}, {"h", 600}}, "relocated"},
      {"size unreadable: its title strip must show", std::nullopt,
       json{{"x", 1400}, {"y", 25}, {"w", 0}, {"h", 0}}, "relocated"},
  };
  for (const auto& c : cases) {
    for (const bool preview : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (preview ? " (preview)" : ""));
      ax_ = std::make_shared<FakeAxOperations>();
      // With a readable size, the fake and the listing both hold that size; otherwise the listing
      // entry sets only id, app and title.
      std::vector<core::WindowInfo> listing;
      if (c.listed) {
        ax_->set_windows({{.app_name = "Live", .title = "Mixer", .x = 100, .y = 100,
                           .width = static_cast<double>(c.listed->width),
                           .height = static_cast<double>(c.listed->height)}});
        listing.push_back({.id = "Live:Mixer:0", .app_name = "Live", .title = "Mixer", .x = 100,
                           .y = 100, .width = static_cast<double>(c.listed->width),
                           .height = static_cast<double>(c.listed->height)});
      } else {
        listing.push_back({.id = "Live:Mixer:0", .app_name = "Live", .title = "Mixer"});
      }
      // Handed to the batch through BatchOptions, so the off-screen rule can use the window's
      // current rectangle in place of the unknown stored 0 x 0.
      ListedWindows listed(listing);
      auto mixer = window("Live:Mixer:0", "Mixer");
      // The stored x of 6000 puts the window off the simulated desktop, and the 0 x 0 size makes
      // it unknown, so only its position is written.
      mixer.x = 6000;
      mixer.width = 0;
      mixer.height = 0;
      auto displays = std::make_shared<platform::sim::SimDisplays>();
      const auto result = tessaframe::testing::run_coroutine(restore_and_manage_batch(
          ax_, pool_, {mixer}, {}, {},
          BatchOptions{.displays = displays.get(), .preview = preview, .listing = &listed}));
      ASSERT_TRUE(result.has_value()) << result.error();
      ASSERT_EQ(result->outcomes.size(), 1u);
      EXPECT_EQ(result->outcomes[0]["action"], c.action);
      EXPECT_EQ(result->outcomes[0]["bounds_applied"], c.applied);
      if (preview) {
        // Preview issues no call even when a listing is given.
        EXPECT_TRUE(ax_->calls().empty());
        continue;
      }
      // Only SetPosition is used, carrying the x and y reported in bounds_applied.
      EXPECT_TRUE(ax_->calls(Op::SetBounds).empty());
      const auto moves = ax_->calls(Op::SetPosition);
      ASSERT_EQ(moves.size(), 1u);
      EXPECT_EQ(moves[0].x, c.applied["x"]);
      EXPECT_EQ(moves[0].y, c.applied["y"]);
    }
  }
}

TEST_F(BatchRestoreTest, UndecodableIdWithoutApplicationIsInvalid) {
  // Both an empty app name and one made only of spaces, a no-break space included, count as having
  // no application.
  for (const char* app : {"", " \u00a0"}) {
    SCOPED_TRACE(app);
    ax_ = std::make_shared<FakeAxOperations>();
    auto broken = window(":Title:0", "Stored/Title");
    broken.app_name = app;
    const auto result = run({broken, window("Live:Mixer:0", "Mixer")});
    ASSERT_TRUE(result.has_value()) << result.error();
    // The broken window is reported as invalid_window_id with no call, and the Mixer window after
    // it is still restored.
    EXPECT_EQ(result->applied_windows, 1u);
    ASSERT_EQ(result->failed_windows.size(), 1u);
    EXPECT_EQ(
        result->failed_windows[0],
        (json{{"action", "restore"}, {"error", "invalid_window_id"}, {"title", "Stored/Title"}}));
    EXPECT_THAT(call_log(), ::testing::ElementsAre("bounds Live|Mixer", "visibility Live|Mixer"));
  }
}

// An operation that throws ends the batch with a join error that names the task, not a per-window
// entry. The counts follow the call order: the close is call 1, the Mixer bounds write call 2 and
// its visibility write call 3, with nothing started after the throw.
TEST_F(BatchRestoreTest, ThrowingOperationIsAJoinFailureThatStopsTheBatch) {
  struct Case {
    Op op;
    const char* expected_prefix;
    std::size_t calls;  // operations started before the batch stopped
  };
  const Case cases[] = {
      {Op::CloseLiveWindow, "failed to join AX close task: ", 1},
      {Op::SetBounds, "failed to join AX bounds task: ", 2},
      {Op::SetVisibility, "failed to join AX visibility task: ", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_prefix);
    ax_ = std::make_shared<FakeAxOperations>();
    ax_->throw_on(c.op, "boom");
    const auto result = run({window("Live:Mixer:0", "Mixer"), window("Live:Other:0", "Other")},
                            {"A/1"}, {window("Live:E/5:0", "E/5")});
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), StartsWith(c.expected_prefix));
    EXPECT_THAT(result.error(), HasSubstr("boom"));
    EXPECT_EQ(ax_->calls().size(), c.calls);
  }
}

}  // namespace
}  // namespace tessaframe::ipc::commands
