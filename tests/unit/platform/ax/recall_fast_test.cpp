// The fast recall strategy's own promises, on both stand-ins: several
// attributes in one crossing, a window already in place read and not
// written, and a silent application paid for once per phase.
#include "platform/ax/recall_fast.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string_view>
#include <vector>

#include "platform/ax/discovery.hpp"
#include "platform/ax/geometry.hpp"
#include "platform/ax/stall_guard.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace std::chrono_literals;

// FastRecallTest adds nothing to AxTest. It only groups these cases under their own name, sharing
// the fixture's desktop(), api() and the app pids.
class FastRecallTest : public AxTest {};

TEST_F(FastRecallTest, SeveralAttributesAreOneCallWithAnErrorForEachFailedOne) {
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "List", {10, 20}, {300, 200});
  const NodeId blurred = add_window(kNotesPid, "Blurred");
  // The quirk makes geometry reads on "Blurred" fail while its title and minimized state still
  // read, which sets up the partial-failure checks further down.
  desktop().set_window_quirks(blurred, {.geometry_unreadable = true});
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::CfOwned list = ax::find_window_for_title(api(), app.get(), "List");
  const ax::CfOwned other = ax::find_window_for_title(api(), app.get(), "Blurred");
  // The order of kAsked fixes the order of the returned entries: 0 is title, 1 position, 2 size, 3
  // minimized. The checks below index by those positions.
  constexpr std::array<std::string_view, 4> kAsked{ax::attr::kTitle, ax::attr::kPosition,
                                                   ax::attr::kSize, ax::attr::kMinimized};

  // The application-call delta must be exactly 1: four attributes cost one crossing to the
  // application, not four.
  std::size_t calls = desktop().application_calls();
  const ax::CopiedMany read = api().copy_multiple_attribute_values(list.get(), kAsked);
  EXPECT_EQ(desktop().application_calls(), calls + 1);
  ASSERT_EQ(read.error, ax::kSuccess);
  ASSERT_EQ(read.values.size(), kAsked.size());
  EXPECT_EQ(ax::cf_type_to_string(api(), read.values[0].value.get()), "List");
  EXPECT_EQ(api().value_point(read.values[1].value.get()), (ax::Point{10, 20}));
  EXPECT_EQ(api().value_size(read.values[2].value.get()), (ax::Size{300, 200}));
  EXPECT_FALSE(api().boolean_value(read.values[3].value.get()));

  // A failed attribute is an entry with its own code; the others still come.
  calls = desktop().application_calls();
  // read_window_state also costs a single call. Unreadable position and size come back as empty
  // optionals while title and minimized are still filled, so one failed attribute does not sink
  // the whole state.
  const ax::WindowState state = ax::read_window_state(api(), other.get());
  EXPECT_EQ(desktop().application_calls(), calls + 1);
  EXPECT_EQ(state.title, "Blurred");
  EXPECT_FALSE(state.position);
  EXPECT_FALSE(state.size);
  EXPECT_EQ(state.minimized, false);
  const ax::CopiedMany partly = api().copy_multiple_attribute_values(other.get(), kAsked);
  ASSERT_EQ(partly.values.size(), kAsked.size());
  // Index 1 is position. The quirk's failure lands on that entry alone, with its own code and no
  // value, while the call-level error can still be success.
  EXPECT_EQ(partly.values[1].error, ax::kErrorCannotComplete);
  EXPECT_FALSE(partly.values[1].value);

  // An attribute without a value (a Mac answers the null object for it in
  // this read) is "no value", never a success.
  add_window(kNotesPid, std::nullopt);
  // The untitled window was added last, and the test takes all[2] as that window when checking its
  // title entry.
  const std::vector<ax::CfOwned> all = ax::attribute_ax_elements(api(), app.get(), ax::attr::kWindows);
  ASSERT_EQ(all.size(), 3u);
  const ax::CopiedMany no_title = api().copy_multiple_attribute_values(all[2].get(), kAsked);
  ASSERT_EQ(no_title.values.size(), kAsked.size());
  EXPECT_EQ(no_title.values[0].error, ax::kErrorNoValue);
  EXPECT_FALSE(no_title.values[0].value);
  EXPECT_EQ(no_title.values[1].error, ax::kSuccess);

  // An application that answers nothing fails the call as a whole.
  desktop().set_faults({.hung = {kNotesPid}});
  // A hung application is reported once at call level with no entries at all, unlike the per-entry
  // codes above. Callers must check error before indexing values.
  const ax::CopiedMany silent = api().copy_multiple_attribute_values(list.get(), kAsked);
  EXPECT_EQ(silent.error, ax::kErrorCannotComplete);
  EXPECT_TRUE(silent.values.empty());
}

TEST_F(FastRecallTest, WindowsInPlaceCostOneReadEachAndMovedOnesAreVerified) {
  add_live_with_main();
  std::vector<ax::WindowPlacement> placements;
  for (int i = 0; i < 6; ++i) {
    const std::string title = std::to_string(i + 1) + "-Track/Plugin";
    // Window i sits at x = 100 + 40*i, y = 120, size 400x300, exactly where its placement asks, so
    // nothing should need writing.
    add_window(kLivePid, title, {100.0 + 40 * i, 120}, {400, 300});
    placements.push_back({.window = {"Live", title, 0},
                          .x = 100 + 40 * i,
                          .y = 120,
                          .width = 400,
                          .height = 300});
  }
  const std::size_t calls = desktop().application_calls();
  const std::size_t changes = desktop().application_changes();
  // Expected cost is one window-list call plus seven reads: the six plugin windows and the main
  // "Demo Set" window added by add_live_with_main. Every window of the application is read, not
  // just the placed ones.
  const auto placed = ax::FastRecall(api()).place(placements);
  // The window list, then one read per window of the application.
  EXPECT_EQ(desktop().application_calls(), calls + 1 + 7);
  // application_changes staying the same means no position, size or visibility write went out for
  // windows already in place.
  EXPECT_EQ(desktop().application_changes(), changes);
  for (const ax::PlacementResult& r : placed) {
    ASSERT_TRUE(r.bounds.has_value()) << r.bounds.error().text;
    EXPECT_TRUE(r.visibility.has_value());
  }
  // placed[2] is "3-Track/Plugin": x = 100 + 40*2 = 180, y = 120.
  EXPECT_EQ(*placed[2].bounds, (ax::Rect{180, 120, 400, 300}));

  // Moved, one hidden: one settle pause for all of them.
  for (auto& p : placements) p.y = 400;
  // Every placement now differs in y, and the second one is also to be hidden, so all six windows
  // need writes.
  placements[1].visible = false;
  const auto start = desktop().elapsed();
  const auto moved = ax::FastRecall(api()).place(placements);
  // Staying under two kAfterSizeWrite pauses shows the settle pause is paid once for the batch,
  // not once per moved window.
  EXPECT_LT(desktop().elapsed() - start, 2 * ax::kAfterSizeWrite);
  for (const ax::PlacementResult& r : moved) ASSERT_TRUE(r.bounds.has_value()) << r.bounds.error().text;
  // placed[3] is "3-Track"... rather "4-Track/Plugin": x = 100 + 40*3 = 220, with the new y of
  // 400.
  EXPECT_EQ(*moved[3].bounds, (ax::Rect{220, 400, 400, 300}));
  // The windows are read back through the native listing, independently of what place() reported.
  const auto listed = ax::list_windows_native(api());
  ASSERT_TRUE(listed.has_value());
  for (const ax::AxWindowInfo& w : *listed) {
    // The main window has no placement, so its y is not expected to change.
    if (w.title == "Demo Set") continue;
    EXPECT_EQ(w.y, 400) << w.title;
    // Only "2-Track/Plugin" (placements[1], marked not visible) should end up hidden.
    EXPECT_EQ(w.visible, w.title != "2-Track/Plugin") << w.title;
  }
}

TEST_F(FastRecallTest, SameTitledWindowsAreToldApartByOrdinalAsTheWrittenRoutineDoes) {
  add_live_with_main();
  add_window(kLivePid, "2-Keys/Chorus", {100, 100});
  add_window(kLivePid, "2-keys/chorus ", {200, 200});  // a loose match only
  add_window(kLivePid, "2-Keys/Chorus", {300, 300});
  // The placements name ordinals out of order, so a match by list position rather than by ordinal
  // would put windows at the wrong coordinates.
  const std::vector<ax::WindowPlacement> placements = {
      {.window = {"Live", "2-Keys/Chorus", 1}, .x = 10, .y = 40, .width = 300, .height = 200},
      {.window = {"Live", "2-Keys/Chorus", 0}, .x = 20, .y = 50, .width = 300, .height = 200},
      {.window = {"Live", "2-Keys/Chorus", 2}, .x = 30, .y = 60, .width = 300, .height = 200},
  };
  const auto placed = ax::FastRecall(api()).place(placements);
  ASSERT_TRUE(placed[0].bounds.has_value());
  ASSERT_TRUE(placed[1].bounds.has_value());
  // Exact titles first: there are two, so a third is not found.
  ASSERT_FALSE(placed[2].bounds.has_value());
  // With two exact-title windows, ordinal 2 does not fall back to the loose "2-keys/chorus "
  // match. It fails as kNotFound.
  EXPECT_EQ(placed[2].bounds.error().kind, ax::AxErrorKind::kNotFound);
  const ax::CfOwned app = api().create_application(kLivePid);
  // This resolves the ordinals again with the written routine's lookup. The fast path must have
  // moved the same window that lookup picks for each ordinal.
  EXPECT_EQ(ax::position_of(api(), ax::find_window_for_title_ordinal(api(), app.get(),
                                                                     "2-Keys/Chorus", 1).get()),
            (ax::Point{10, 40}));
  EXPECT_EQ(ax::position_of(api(), ax::find_window_for_title_ordinal(api(), app.get(),
                                                                     "2-Keys/Chorus", 0).get()),
            (ax::Point{20, 50}));
}

// An application named like the music one ("Olive", "Deliveries"), started
// first and showing a window of the same title, never gets the music
// application's closes, placements or hides: not by the written routine, not
// by the fast one.
TEST_F(FastRecallTest, AnApplicationNamedLikeTheMusicOneIsNeverActedOn) {
  for (const char* impostor : {"Olive", "Deliveries"}) {
    SCOPED_TRACE(impostor);
    // A fresh desktop with a virtual clock for each impostor, so writes counted in one round do
    // not carry into the next.
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    constexpr ax::Pid kImpostor = 300;
    // Both impostor names contain "live" in lowercase, and the impostor is added before Live. A
    // substring or first-match lookup by name would therefore land on it.
    add_app(impostor, kImpostor, true);
    const NodeId decoy = add_window(kImpostor, "1-Audio/Reverb", {50, 50}, {400, 300});
    const NodeId decoy_closing = add_window(kImpostor, "2-Keys/Chorus", {60, 60});
    add_live_with_main();
    const NodeId reverb = add_window(kLivePid, "1-Audio/Reverb", {500, 500}, {400, 300});
    const NodeId chorus = add_window(kLivePid, "2-Keys/Chorus", {600, 600});

    // The written routine resolves "Live" by application name, title and ordinal, and must move
    // Live's own window.
    ASSERT_TRUE(ax::set_window_bounds_by_app_title_ordinal(api(), "Live", "1-Audio/Reverb", 0, 10,
                                                           40, 420, 310));
    EXPECT_EQ(desktop().window_state(reverb).position, (ax::Point{10, 40}));
    ASSERT_TRUE(ax::set_window_visibility_by_app_title_ordinal(api(), "Live", "1-Audio/Reverb",
                                                               std::nullopt, false));
    EXPECT_TRUE(desktop().window_state(reverb).minimized);

    const std::vector<ax::WindowPlacement> placements = {
        {.window = {"Live", "1-Audio/Reverb", 0}, .x = 20, .y = 50, .width = 400, .height = 300}};
    // The fast strategy places the same title and must also act on Live's window, moving it to
    // {20, 50}.
    const auto placed = ax::FastRecall(api()).place(placements);
    ASSERT_TRUE(placed[0].bounds.has_value()) << placed[0].bounds.error().text;
    EXPECT_EQ(desktop().window_state(reverb).position, (ax::Point{20, 50}));
    EXPECT_EQ(ax::close_live_window_by_title(api(), "1-Audio/Reverb"), true);
    EXPECT_FALSE(desktop().window_state(reverb).open);
    const std::vector<std::string> titles = {"2-Keys/Chorus"};
    // close_live_windows returns one result per requested title, in order.
    const auto closed = ax::FastRecall(api()).close_live_windows(titles);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], true);
    EXPECT_FALSE(desktop().window_state(chorus).open);

    // Both decoy windows must be untouched: still open, not minimized, and with zero position and
    // size writes counted.
    for (const NodeId w : {decoy, decoy_closing}) {
      const sim::WindowState state = desktop().window_state(w);
      EXPECT_TRUE(state.open);
      EXPECT_FALSE(state.minimized);
      EXPECT_EQ(state.position_writes + state.size_writes, 0u);
    }
  }
}

// The plug-in window is closed and opened again (a new element, the same
// title) while the placement waits for its size to settle: the moves meet a
// gone element, and the window is found again and placed, not skipped.
TEST_F(FastRecallTest, AWindowWhoseElementGoesIsFoundAgainInAFreshListing) {
  const NodeId main = add_live_with_main();
  const NodeId chain = desktop().add_device_chain(main);
  // Zero open and close delays leave only the fault timings below to decide when the window goes
  // and comes back.
  const sim::DeviceId device = desktop().add_plugin_device(
      chain, {.window_title = "1-Audio/Reverb",
              .open = true,
              .window_position = {120, 140},
              .open_delay = 0ms,
              .close_delay = 0ms});
  const NodeId first = desktop().plugin_window_of(device);
  // Two presses of the wrench that take effect 5 and 15 ms later: off, on.
  desktop().set_faults({.calls = {{.pid = kLivePid,
                                   .kind = sim::CallKind::Action,
                                   .name = "AXPress",
                                   .takes_effect = true,
                                   .effect_delay = 5ms,
                                   .times = 1},
                                  {.pid = kLivePid,
                                   .kind = sim::CallKind::Action,
                                   .name = "AXPress",
                                   .takes_effect = true,
                                   .effect_delay = 15ms,
                                   .times = 1}}});
  // Both presses are sent before place(). The fault delays close the window 5 ms later and reopen
  // it as a new element 15 ms later, while the placement is still waiting.
  const ax::Ref wrench = desktop().element_identity(desktop().wrench_of(device));
  (void)desktop().perform_action(wrench, ax::action::kPress);
  (void)desktop().perform_action(wrench, ax::action::kPress);

  const std::vector<ax::WindowPlacement> placements = {
      {.window = {"Live", "1-Audio/Reverb", 0}, .x = 400, .y = 300, .width = 500, .height = 350}};
  const auto placed = ax::FastRecall(api()).place(placements);
  // plugin_window_of now reports the reopened window. Nonzero means it exists, and differing from
  // first means a new element.
  const NodeId again = desktop().plugin_window_of(device);
  ASSERT_NE(again, 0u) << desktop().describe();
  EXPECT_NE(again, first);
  ASSERT_TRUE(placed[0].bounds.has_value()) << placed[0].bounds.error().text;
  EXPECT_TRUE(placed[0].visibility.has_value());
  // The fresh element, not the gone one, received the requested position and size.
  EXPECT_EQ(desktop().window_state(again).position, (ax::Point{400, 300}));
  EXPECT_EQ(desktop().window_state(again).size, (ax::Size{500, 350}));
}

TEST_F(FastRecallTest, ASilentApplicationCostsOneTimeoutForThePhase) {
  add_live_with_main();
  std::vector<ax::WindowPlacement> placements;
  for (int i = 0; i < 5; ++i) {
    const std::string title = std::to_string(i + 1) + "-Track/Plugin";
    add_window(kLivePid, title);
    placements.push_back({.window = {"Live", title, 0}, .x = 50, .y = 60, .width = 300, .height = 200});
  }
  // The messaging timeout is set as at start-up, so a call to the hung app waits at most
  // kMessagingTimeout.
  ax::set_messaging_timeout_at_start(api());
  desktop().set_faults({.hung = {kLivePid}});
  const auto start = desktop().elapsed();
  const auto placed = ax::FastRecall(api()).place(placements);
  // Five placements meet the hung app, yet the phase stays under one timeout plus kAskAgainAfter.
  // Only the first call waits; the guard keeps the rest from reaching the application.
  EXPECT_LT(desktop().elapsed() - start, ax::kMessagingTimeout + ax::kAskAgainAfter);
  for (const ax::PlacementResult& r : placed) {
    ASSERT_FALSE(r.bounds.has_value());
    // The hung app's windows cannot be listed, so every placement reports kNotFound rather than a
    // separate timeout each.
    EXPECT_EQ(r.bounds.error().kind, ax::AxErrorKind::kNotFound);
  }
}

}  // namespace
}  // namespace tessaframe::platform::testing
