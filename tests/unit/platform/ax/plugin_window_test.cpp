// Opening plug-in windows on the simulated desktop, under the virtual clock.
#include "platform/ax/plugin_window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/geometry.hpp"
#include "platform/ax/stall_guard.hpp"
#include "platform/sim/sim_displays.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace std::chrono_literals;
using ax::OpenPluginWindowRequest;
using ax::OpenPluginWindowResult;
using ::testing::HasSubstr;

class PluginWindowTest : public AxTest {
 protected:
  void SetUp() override {
    AxTest::SetUp();
    main_ = add_live_with_main();
    chain_ = desktop().add_device_chain(main_);
  }

  sim::DeviceId add_device(sim::DeviceSpec spec) { return desktop().add_plugin_device(chain_, spec); }

  // A request for `title` at ordinal 0 with key "k", placed at 100,120 480x320.
  static OpenPluginWindowRequest placed(std::string title, std::uint32_t wrench) {
    OpenPluginWindowRequest r;
    r.title = std::move(title);
    r.title_instance_ordinal = 0;
    r.plugin_instance_key = "k";
    r.wrench_position_index = wrench;
    r.x = 100;
    r.y = 120;
    r.width = 480;
    r.height = 320;
    return r;
  }

  ax::AxResult<OpenPluginWindowResult> open(OpenPluginWindowRequest request) {
    return ax::open_plugin_window(api(), std::move(request), once_, recognition_);
  }

  std::size_t presses(sim::DeviceId device) {
    return desktop().press_count(desktop().wrench_of(device));
  }

  NodeId main_ = 0;
  NodeId chain_ = 0;
  ax::DeviceChainActivation once_;
  ax::WrenchRecognition recognition_;
};

OpenPluginWindowResult result(std::string reason, std::optional<std::string> title, bool clicked,
                              bool repositioned) {
  return {std::move(reason), std::move(title), clicked, repositioned};
}

TEST_F(PluginWindowTest, EveryReasonOfTheResult) {
  struct Case {
    std::string name;
    std::vector<sim::DeviceSpec> devices;
    std::function<void(OpenPluginWindowRequest&)> adjust;
    OpenPluginWindowResult expected;
    std::size_t presses;  // of device 0
  };
  const sim::DeviceSpec reverb{.window_title = "1-Audio/Reverb"};
  sim::DeviceSpec open_reverb = reverb;
  open_reverb.open = true;
  sim::DeviceSpec never = reverb;
  never.window_never_opens = true;
  sim::DeviceSpec unmovable = reverb;
  unmovable.window_quirks.refuse_position = ax::kErrorCannotComplete;
  // Shows up well after the press has been confirmed (350 ms).
  sim::DeviceSpec late = reverb;
  late.open_delay = 1000ms;
  const auto none = [](OpenPluginWindowRequest&) {};
  // The second of two same-titled windows, one of which is open already.
  const auto second_of_group = [](OpenPluginWindowRequest& r) {
    r.title_instance_ordinal = 1;
    r.duplicate_title_group = true;
  };
  const Case cases[] = {
      {"opened and placed", {reverb}, none, result("", "1-Audio/Reverb", true, true), 1},
      {"already open", {open_reverb}, none,
       result("already_open_ordinal", "1-Audio/Reverb", false, true), 0},
      {"opened, no bounds", {reverb}, [](auto& r) { r.x.reset(); },
       result("opened_no_bounds", std::nullopt, true, false), 1},
      {"no wrench, no bounds", {reverb},
       [](auto& r) {
         r.x.reset();
         r.wrench_position_index = 7;
       },
       result("locator_not_found", std::nullopt, false, false), 0},
      {"not placeable", {unmovable}, none,
       result("opened_but_reposition_failed", "1-Audio/Reverb", true, false), 1},
      // The press takes 350 ms to confirm; the 200 ms budget is gone by then.
      {"found after the budget", {reverb}, [](auto& r) { r.wait_timeout_ms = 200; },
       result("opened_after_timeout", "1-Audio/Reverb", true, true), 1},
      {"never appears", {never}, none, result("ordinal_unreachable", std::nullopt, true, false), 1},
      // In a group the new window is the one that was not there before, never
      // the same-titled one that was.
      {"group: new window appears late", {late, open_reverb}, second_of_group,
       result("", "1-Audio/Reverb", true, true), 1},
      {"group: new window never appears", {never, open_reverb}, second_of_group,
       result("ordinal_unreachable", std::nullopt, true, false), 1},
      {"no wrench at all", {reverb},
       [](auto& r) {
         r.wrench_position_index = 7;
         r.desired_open_state = true;
       },
       result("locator_not_found", std::nullopt, false, false), 0},
      {"key missing", {reverb}, [](auto& r) { r.plugin_instance_key = " "; },
       result("invalid_instance_meta:missing_plugin_instance_key", std::nullopt, false, false), 0},
      {"ordinal missing", {reverb}, [](auto& r) { r.title_instance_ordinal.reset(); },
       result("invalid_instance_meta:missing_title_instance_ordinal key=k", std::nullopt, false,
              false),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    SetUp();
    std::vector<sim::DeviceId> devices;
    for (const auto& d : c.devices) devices.push_back(add_device(d));
    OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
    c.adjust(request);
    const auto opened = open(request);
    EXPECT_EQ(opened, c.expected);
    // Bounds were applied exactly where a window was met to apply them to.
    if (opened) {
      EXPECT_EQ(opened->placement_tried, c.expected.existing_title.has_value());
    }
    EXPECT_EQ(presses(devices.front()), c.presses);
    // A window that was open before the call moves only when it is the one asked for.
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (!c.devices[i].open || c.expected.reason == "already_open_ordinal") continue;
      EXPECT_EQ(desktop().window_state(desktop().plugin_window_of(devices[i])).position,
                c.devices[i].window_position);
    }
    EXPECT_EQ(desktop().outstanding_references(), 0u) << desktop().describe_outstanding();
    EXPECT_THAT(desktop().reference_faults(), ::testing::IsEmpty());
  }
}

TEST_F(PluginWindowTest, PlacesTheWindowItOpened) {
  const sim::DeviceId device = add_device({.window_title = "1-Audio/Reverb"});
  ASSERT_EQ(open(placed("  1-Audio/Reverb ", 0)), result("", "1-Audio/Reverb", true, true));
  const sim::WindowState window = desktop().window_state(desktop().plugin_window_of(device));
  EXPECT_EQ(window.position, (ax::Point{100, 120}));
  EXPECT_EQ(window.size, (ax::Size{480, 320}));
}

// A request of unknown size (0 x 0) moves the opened window by position only,
// and keeps it reachable at the size it has; a layout's hidden window is
// hidden once placed. What the placement read back is reported.
TEST_F(PluginWindowTest, UnknownSizeMovesByPositionOnlyOntoADisplay) {
  const sim::DeviceId device =
      add_device({.window_title = "1-Audio/Reverb", .window_size = {480, 320}});
  sim::SimDisplays displays;  // one display, 1440 x 900
  OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
  request.x = 6000;
  request.width = 0;
  request.height = 0;
  request.displays = &displays;
  request.visible = false;
  const auto opened = open(request);
  ASSERT_EQ(opened, result("", "1-Audio/Reverb", true, true));
  const sim::WindowState window = desktop().window_state(desktop().plugin_window_of(device));
  EXPECT_EQ(window.position, (ax::Point{960, 120}));
  EXPECT_EQ(window.size, (ax::Size{480, 320}));
  EXPECT_EQ(window.size_writes, 0u);
  EXPECT_TRUE(window.minimized);
  EXPECT_EQ(opened->bounds_read, (ax::Rect{960, 120, 480, 320}));
  ASSERT_TRUE(opened->position_only.has_value());
  EXPECT_TRUE(opened->position_only->relocated);
  EXPECT_EQ(opened->position_only->applied, (ax::Rect{960, 120, 480, 320}));
  EXPECT_EQ(opened->hidden, true);
}

TEST_F(PluginWindowTest, SameTitledWindowsByOrdinalOrAsTheNewOne) {
  const sim::DeviceId first = add_device({.window_title = "2-Keys/Chorus", .open = true});
  const sim::DeviceId second = add_device({.window_title = "2-Keys/Chorus"});
  // By ordinal: ordinal 0 is there, nothing is clicked.
  OpenPluginWindowRequest request = placed("2-Keys/Chorus", 1);
  EXPECT_EQ(open(request), result("already_open_ordinal", "2-Keys/Chorus", false, true));
  EXPECT_EQ(presses(second), 0u);
  // As a group: the window that was not there before is the one placed.
  request.duplicate_title_group = true;
  request.x = 900;
  EXPECT_EQ(open(request), result("", "2-Keys/Chorus", true, true));
  EXPECT_EQ(presses(second), 1u);
  EXPECT_EQ(desktop().window_state(desktop().plugin_window_of(second)).position.x, 900);
  EXPECT_NE(desktop().window_state(desktop().plugin_window_of(first)).position.x, 900);
}

// Two instances of one plug-in, the older one open: asked by ordinal for the
// second, the opening presses its wrench and places the window that press
// opened. The new window comes to the front, so the ordinal alone would name
// the older instance's window, wherever the opening finds the new one.
TEST_F(PluginWindowTest, APressPlacesTheWindowItOpenedNotAnOlderInstancesWindow) {
  struct Case {
    std::string name;
    std::chrono::milliseconds open_delay;
    std::uint64_t budget_ms;
    std::string reason;
  };
  const Case cases[] = {
      {"found by the wait", 300ms, 3000, ""},
      {"found at the next pass, after its wait", 1500ms, 3000, ""},
      {"found by the final search", 300ms, 200, "opened_after_timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    SetUp();
    const sim::DeviceId older = add_device(
        {.window_title = "2-Keys/Chorus", .open = true, .window_position = {600, 400}});
    const sim::DeviceId newer =
        add_device({.window_title = "2-Keys/Chorus", .open_delay = c.open_delay});
    OpenPluginWindowRequest request = placed("2-Keys/Chorus", 1);
    request.title_instance_ordinal = 1;
    request.wait_timeout_ms = c.budget_ms;
    EXPECT_EQ(open(request), result(c.reason, "2-Keys/Chorus", true, true));
    EXPECT_EQ(presses(newer), 1u);
    EXPECT_EQ(desktop().window_state(desktop().plugin_window_of(newer)).position,
              (ax::Point{100, 120}));
    const sim::WindowState untouched = desktop().window_state(desktop().plugin_window_of(older));
    EXPECT_EQ(untouched.position, (ax::Point{600, 400}));
    EXPECT_EQ(untouched.position_writes, 0u);
    EXPECT_EQ(desktop().outstanding_references(), 0u) << desktop().describe_outstanding();
  }
}

TEST_F(PluginWindowTest, TheLoopIsBoundedByPassesAndBudget) {
  struct Case {
    std::string name;
    sim::DeviceSpec device;
    std::function<void(OpenPluginWindowRequest&)> adjust;
    std::string reason;
    std::chrono::milliseconds at_least, at_most;
  };
  // The one click into the device chain costs 430 ms before the loop starts.
  const Case cases[] = {
      // A trigger that always fails: 12 passes of 600 ms.
      {"failing trigger", {.window_title = "1-Audio/Reverb"},
       [](auto& r) {
         r.wrench_position_index = 7;
         r.desired_open_state = true;
         r.wait_timeout_ms = 10000;
       },
       "locator_not_found", 430ms + 12 * 600ms, 430ms + 12 * 600ms},
      // A minute counts as ten seconds; waits stop at the deadline.
      {"budget capped", {.window_title = "1-Audio/Reverb", .window_never_opens = true},
       [](auto& r) { r.wait_timeout_ms = 60000; }, "ordinal_unreachable", 430ms + 10000ms,
       430ms + 10000ms + 1200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    ax::DeviceChainActivation fresh;
    SetUp();
    add_device(c.device);
    OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
    c.adjust(request);
    const auto opened = ax::open_plugin_window(api(), request, fresh, recognition_);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->reason, c.reason);
    EXPECT_GE(elapsed_ms(), c.at_least);
    EXPECT_LE(elapsed_ms(), c.at_most);
  }
}

TEST_F(PluginWindowTest, DesiredClosedDrivesTheWrenchOff) {
  const sim::DeviceId device = add_device({.window_title = "1-Audio/Reverb", .open = true});
  OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
  request.duplicate_title_group = true;  // skips the early "already open"
  request.x.reset();
  request.desired_open_state = false;
  std::vector<std::string> lines;
  log::capture_stderr_for_testing(&lines);
  EXPECT_EQ(open(request), result("opened_no_bounds", std::nullopt, true, false));
  log::capture_stderr_for_testing(nullptr);
  EXPECT_EQ(desktop().control_value(desktop().wrench_of(device)), sim::ControlValue{std::int64_t{0}});
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("[ax_wrench_diag] main_window_title=\\\"Demo Set\\\" "
                             "wrench_checkboxes_found=1 target_idx=0"));
  EXPECT_THAT(all, HasSubstr("[ax_wrench] open_plugin_window enforce desired=0 wrench_idx=0 "
                             "action=press confirmed=1 attempts=1"));
}

// The position of device 0's wrench fails to read once: counted from the
// left, box 0 would be device 1's. Nothing is pressed on a count in doubt;
// with bounds the next pass counts again.
TEST_F(PluginWindowTest, AWrenchCountInDoubtPressesNoOtherDevicesWrench) {
  struct Case {
    std::string name;
    bool bounds;
    OpenPluginWindowResult expected;
    std::size_t presses;  // of device 0
  };
  const Case cases[] = {
      {"no bounds", false, result("locator_not_found", std::nullopt, false, false), 0},
      {"bounds", true, result("", "1-Audio/Reverb", true, true), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    SetUp();
    const sim::DeviceId reverb = add_device({.window_title = "1-Audio/Reverb"});
    const sim::DeviceId delay = add_device({.window_title = "1-Audio/Delay"});
    desktop().set_faults({.calls = {{.element = desktop().wrench_of(reverb),
                                     .name = "AXPosition",
                                     .error = ax::kErrorFailure,
                                     .times = 1}}});
    OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
    if (!c.bounds) request.x.reset();
    EXPECT_EQ(open(request), c.expected);
    EXPECT_EQ(presses(reverb), c.presses);
    EXPECT_EQ(presses(delay), 0u);
  }
}

TEST_F(PluginWindowTest, WithoutAWrenchIndexTheWrenchNearTheFocusIsPressed) {
  const sim::DeviceId open_one = add_device({.window_title = "1-Audio/Reverb", .open = true});
  const sim::DeviceId wanted = add_device({.window_title = "1-Audio/Delay"});
  desktop().set_focused_element(kLivePid, desktop().wrench_of(wanted));
  OpenPluginWindowRequest request = placed("1-Audio/Delay", 0);
  request.wrench_position_index.reset();
  EXPECT_EQ(open(request), result("", "1-Audio/Delay", true, true));
  EXPECT_EQ(presses(open_one), 0u);
  EXPECT_EQ(presses(wanted), 1u);
}

// A slow plug-in window: the wrench's press is answered kAXErrorCannotComplete
// and carried out later (or, last row, never). The opening waits for the
// window instead of pressing again (which would close it) and reports what
// it then finds.
TEST_F(PluginWindowTest, AnUnansweredPressIsWaitedForNotRepeated) {
  struct Case {
    std::string name;
    std::chrono::milliseconds effect_delay;
    bool takes_effect;
    std::function<void(OpenPluginWindowRequest&)> adjust;
    OpenPluginWindowResult expected;
  };
  const auto none = [](OpenPluginWindowRequest&) {};
  const Case cases[] = {
      {"bounds", 1500ms, true, none, result("", "1-Audio/Reverb", true, true)},
      {"bounds, wanted open", 1500ms, true, [](auto& r) { r.desired_open_state = true; },
       result("", "1-Audio/Reverb", true, true)},
      {"no bounds", 1500ms, true, [](auto& r) { r.x.reset(); },
       result("opened_no_bounds", std::nullopt, true, false)},
      {"near the focus", 600ms, true, [](auto& r) { r.wrench_position_index.reset(); },
       result("", "1-Audio/Reverb", true, true)},
      {"no bounds, never carried out", 0ms, false, [](auto& r) { r.x.reset(); },
       result("ordinal_unreachable", std::nullopt, true, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    ax::DeviceChainActivation fresh;
    SetUp();
    const sim::DeviceId device = add_device({.window_title = "1-Audio/Reverb"});
    const sim::DeviceId other = add_device({.window_title = "1-Audio/Delay"});
    desktop().set_focused_element(kLivePid, desktop().wrench_of(device));
    desktop().set_faults({.calls = {{.element = desktop().wrench_of(device),
                                     .kind = sim::CallKind::Action,
                                     .name = std::string(ax::action::kPress),
                                     .takes_effect = c.takes_effect,
                                     .effect_delay = c.effect_delay,
                                     .times = 1}}});
    OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
    c.adjust(request);
    EXPECT_EQ(ax::open_plugin_window(api(), request, fresh, recognition_), c.expected);
    api().sleep_for(5s);
    EXPECT_EQ(presses(device), c.takes_effect ? 1u : 0u) << "never pressed a second time";
    EXPECT_EQ(presses(other), 0u);
    EXPECT_EQ(desktop().plugin_window_of(device) != 0, c.takes_effect) << desktop().describe();
  }
}

// A large plug-in builds its editor inside the press that opens it, or just
// after it: the music application answers nothing for a while and then comes
// back. The opening finds the window and places it within its budget, and
// presses once.
TEST_F(PluginWindowTest, AnApplicationBusyAfterThePressComesBackAndTheWindowIsPlaced) {
  struct Case {
    std::string name;
    sim::BusySpan span;
    std::chrono::milliseconds budget;
  };
  const auto inside_press = [](std::chrono::milliseconds length) {
    return sim::BusySpan{.pid = kLivePid, .length = length};
  };
  // The press comes at once (the device chain was clicked before), so a span
  // that starts 100 ms after the table starts 100 ms after the press.
  const auto after_press = [](std::chrono::milliseconds length) {
    return sim::BusySpan{.pid = kLivePid, .length = length, .starts_after = 100ms};
  };
  // 3 s: the budget a device asks for unless it says otherwise.
  const Case cases[] = {
      {"inside the press, 0.5 s", inside_press(500ms), 3s},
      {"inside the press, 1.5 s", inside_press(1500ms), 3s},
      // Longer than a read may wait: the press waits on a timeout of its own
      // (else its confirmation times out too, and the window comes too late
      // for the guard to ask again within the budget).
      {"inside the press, 2.5 s", inside_press(2500ms), 3s},
      {"inside the press, 3 s", inside_press(3s), 5s},
      // The confirmation meets the busy application: the guard asks again.
      {"from just after the press, 1.5 s", after_press(1500ms), 3s},
      {"from just after the press, 3 s", after_press(3s), 5s},
      // Still busy when the opening starts: waited for within the budget.
      {"from before the opening, 1.5 s",
       sim::BusySpan{.pid = kLivePid, .length = 1500ms, .starts_after = 0ms}, 3s},
      {"from before the opening, 3 s",
       sim::BusySpan{.pid = kLivePid, .length = 3s, .starts_after = 0ms}, 5s},
  };
  for (const Case& c : cases) {
    const std::chrono::milliseconds budget = c.budget;
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    ax::DeviceChainActivation clicked_before;
    (void)clicked_before.claim();
    SetUp();
    ax::set_messaging_timeout_at_start(api());
    const sim::DeviceId device = add_device({.window_title = "1-Audio/Reverb"});
    desktop().set_faults({.busy = {c.span}});
    OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
    request.wait_timeout_ms = budget.count();
    const auto start = elapsed_ms();
    EXPECT_EQ(ax::open_plugin_window(api(), request, clicked_before, recognition_),
              result("", "1-Audio/Reverb", true, true));
    EXPECT_LE(elapsed_ms() - start, budget);
    EXPECT_EQ(presses(device), 1u);
    const NodeId window = desktop().plugin_window_of(device);
    ASSERT_NE(window, 0u) << desktop().describe();
    EXPECT_EQ(desktop().window_state(window).position, (ax::Point{100, 120}));
    EXPECT_EQ(desktop().window_state(window).size, (ax::Size{480, 320}));
  }
}

TEST_F(PluginWindowTest, ErrorsForAnUnusableEnvironmentOrRequest) {
  struct Case {
    std::string name;
    std::function<void(sim::SimDesktop&)> build;
    std::string title;
    ax::AxError expected;
  };
  const auto live = [](sim::SimDesktop& d) {
    d.add_application({.name = "Live", .pid = kLivePid});
    d.add_window(kLivePid, {.title = "Demo Set", .size = {1440, 875}});
  };
  const Case cases[] = {
      {"not trusted",
       [&](sim::SimDesktop& d) {
         live(d);
         d.set_trusted(false);
       },
       "1-Audio/Reverb", ax::AxError::permission_denied(std::string(ax::kAxPermissionMessage))},
      {"no Live", [](sim::SimDesktop&) {}, "1-Audio/Reverb",
       ax::AxError::not_found("live_process_not_found")},
      {"no application element",
       [&](sim::SimDesktop& d) {
         live(d);
         d.set_application_element_unavailable(kLivePid, true);
       },
       "1-Audio/Reverb", ax::AxError::failed("failed to create AX application element for Live")},
      {"blank title", live, " \t ",
       ax::AxError::failed("open_plugin_window requires non-empty title")},
      {"no window on this desktop",
       [](sim::SimDesktop& d) { d.add_application({.name = "Live", .pid = kLivePid}); },
       "1-Audio/Reverb",
       ax::AxError::failed("live_windows_not_shown: Live shows no window on this desktop (on "
                           "another Space or in full screen); bring its window to this desktop "
                           "and try again")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    c.build(desk);
    OpenPluginWindowRequest request = placed(c.title, 0);
    request.allow_bring_to_front = true;
    ax::DeviceChainActivation once;
    EXPECT_EQ(ax::open_plugin_window(desk, request, once, recognition_),
              std::unexpected(c.expected));
    EXPECT_EQ(desk.outstanding_references(), 0u) << desk.describe_outstanding();
    if (c.name == "blank title") {
      EXPECT_EQ(desk.active_pid(), kLivePid) << "brought to the front first";
    }
  }
}

// A hidden Live has no wrench to press: the opening says so at once, in one
// message, instead of spending its budget; allowed to bring Live to the
// front, it shows Live first and opens the window.
TEST_F(PluginWindowTest, AHiddenLiveAnswersAtOnceOrIsShownFirstWhenAllowed) {
  const sim::DeviceId reverb = add_device({.window_title = "1-Audio/Reverb"});
  desktop().set_application_hidden(kLivePid, true);
  std::vector<std::string> lines;
  log::capture_stderr_for_testing(&lines);
  const auto refused = open(placed("1-Audio/Reverb", 0));
  log::capture_stderr_for_testing(nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().text, ::testing::StartsWith("live_hidden: Live is hidden"));
  EXPECT_EQ(elapsed_ms(), 0ms);
  EXPECT_EQ(presses(reverb), 0u);
  EXPECT_TRUE(desktop().posted_events().empty());
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("[ax_live_hidden] Live is hidden"));
  EXPECT_THAT(all, HasSubstr("\"showing\":\"hidden\""));

  OpenPluginWindowRequest allowed = placed("1-Audio/Reverb", 0);
  allowed.allow_bring_to_front = true;
  EXPECT_EQ(open(allowed), result("", "1-Audio/Reverb", true, true));
  const ax::CfOwned live = api().create_application(kLivePid);
  EXPECT_EQ(ax::application_hidden(api(), live.get()), false);
}

TEST_F(PluginWindowTest, TheDeviceChainIsClickedOncePerActivationObject) {
  add_device({.window_title = "1-Audio/Reverb"});
  add_device({.window_title = "1-Audio/Delay"});
  std::vector<std::string> lines;
  log::capture_stderr_for_testing(&lines);
  ASSERT_TRUE(open(placed("1-Audio/Reverb", 0)).has_value());
  log::capture_stderr_for_testing(nullptr);
  const auto events = desktop().posted_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, ax::MouseEventType::LeftMouseDown);
  EXPECT_EQ(events[1].type, ax::MouseEventType::LeftMouseUp);
  // Centred, 85 % down the main window at 0,25 size 1440x875.
  EXPECT_EQ(events[0].at, (ax::Point{720, 25 + 0.85 * 875}));
  EXPECT_EQ(events[1].at, events[0].at);
  EXPECT_EQ(events[1].time - events[0].time, 30ms);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("[ax_activate_panel] clicking device chain area at (720, 769) "
                             "window=(0,25,1440,875)"));

  ASSERT_TRUE(open(placed("1-Audio/Delay", 1)).has_value());
  EXPECT_EQ(desktop().posted_events().size(), 2u) << "a later opening does not click again";
}

TEST_F(PluginWindowTest, AFailedOrSkippedClickIsNotRetried) {
  struct Case {
    std::string name;
    std::function<void(sim::SimDesktop&, NodeId main)> fault, mend;
  };
  const Case cases[] = {
      {"no mouse events", [](auto& d, NodeId) { d.set_mouse_events_unavailable(true); },
       [](auto& d, NodeId) { d.set_mouse_events_unavailable(false); }},
      {"main window position unreadable",
       [](auto& d, NodeId main) { d.set_window_quirks(main, {.geometry_unreadable = true}); },
       [](auto& d, NodeId main) { d.set_window_quirks(main, {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    SetUp();
    add_device({.window_title = "1-Audio/Reverb"});
    ax::DeviceChainActivation once;
    c.fault(desktop(), main_);
    OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
    request.x.reset();  // no bounds: nothing depends on the main window's geometry
    ASSERT_TRUE(ax::open_plugin_window(api(), request, once, recognition_).has_value());
    c.mend(desktop(), main_);
    EXPECT_TRUE(once.activated());
    ASSERT_TRUE(ax::open_plugin_window(api(), request, once, recognition_).has_value());
    EXPECT_TRUE(desktop().posted_events().empty());
  }
}

// Live in another UI language: no check box of the main window names a
// wrench. The opening says so in its first pass instead of spending its
// budget; once the phrase is in the phrase file (read again when it
// changes) the same opening opens and places the window.
TEST_F(PluginWindowTest, WrenchTextsInAnotherLanguageAnswerAtOnceUntilThePhraseIsKnown) {
  const sim::DeviceId device = add_device(
      {.window_title = "1-Audio/Reverb", .wrench_description = "Plug-In-Fenster anzeigen"});
  desktop().set_focused_element(kLivePid, desktop().wrench_of(device));
  const TempFile file("tf_wrench_phrases");
  ax::WrenchRecognition recognition(file.path());
  const auto unrecognized = result("wrench_text_unrecognized", std::nullopt, false, false);
  struct Case {
    std::string name;
    std::function<void(OpenPluginWindowRequest&)> adjust;
  };
  const Case cases[] = {
      {"bounds", [](OpenPluginWindowRequest&) {}},
      {"no bounds", [](OpenPluginWindowRequest& r) { r.x.reset(); }},
      {"no wrench index", [](OpenPluginWindowRequest& r) { r.wrench_position_index.reset(); }},
      {"wanted open", [](OpenPluginWindowRequest& r) { r.desired_open_state = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
    c.adjust(request);
    const auto start = elapsed_ms();
    EXPECT_EQ(ax::open_plugin_window(api(), request, once_, recognition), unrecognized);
    EXPECT_LT(elapsed_ms() - start, 600ms) << "within the first pass";
  }
  EXPECT_EQ(presses(device), 0u);

  file.write("plug-in-fenster\n");
  EXPECT_EQ(ax::open_plugin_window(api(), placed("1-Audio/Reverb", 0), once_, recognition),
            result("", "1-Audio/Reverb", true, true));
  EXPECT_EQ(presses(device), 1u);
  EXPECT_EQ(desktop().window_state(desktop().plugin_window_of(device)).position,
            (ax::Point{100, 120}));
}

// The one click into the device chain lands only in the main window: where
// a floating window covers the point (a plug-in's: a key would play a note),
// or the main window is minimized, nothing is posted and the log says why.
// The opening goes on either way.
TEST_F(PluginWindowTest, TheClickIntoTheDeviceChainLandsOnlyInTheMainWindow) {
  struct Case {
    std::string name;
    std::function<void()> build;
    std::string logged;  // after "device chain area at (720, 769)"
  };
  const Case cases[] = {
      {"nothing over the point", [] {}, " window=(0,25,1440,875)"},
      {"a plug-in window over the point",
       [this] {
         add_device({.window_title = "2-Keys/Chorus",
                     .open = true,
                     .window_position = {600, 700},
                     .window_size = {480, 160}});
       },
       R"(: another window covers it: \"2-Keys/Chorus\")"},
      {"another application's floating window over the point",
       [this] {
         add_app("Palette", kNotesPid);
         desktop().add_window(
             kNotesPid,
             {.title = "Colors", .position = {700, 740}, .size = {100, 100}, .floating = true});
       },
       R"(: another window covers it: \"Colors\")"},
      // Live is brought to the front before the click: an ordinary window of
      // another application is behind it then.
      {"another application's ordinary window there",
       [this] {
         add_app("Notes", kNotesPid, true);
         add_window(kNotesPid, "Shopping list", {0, 25}, {1440, 875});
       },
       " window=(0,25,1440,875)"},
      {"the main window minimized",
       [this] {
         ax::Api& api = this->api();
         auto app = api.create_application(kLivePid);
         auto main = ax::choose_main_live_window(api, app.get());
         (void)ax::set_window_bool_attr(api, main.get(), ax::attr::kMinimized, true);
       },
       ": the main window is minimized"},
      {"the hit test fails",
       [this] {
         desktop().set_faults({.calls = {{.pid = kLivePid,
                                          .name = std::string(sim::kElementAtPositionCall),
                                          .error = ax::kErrorFailure}}});
       },
       ": the hit test answered code -25200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    ax::DeviceChainActivation fresh;
    SetUp();
    const sim::DeviceId device = add_device({.window_title = "1-Audio/Reverb"});
    c.build();
    OpenPluginWindowRequest request = placed("1-Audio/Reverb", 0);
    request.x.reset();
    std::vector<std::string> lines;
    log::capture_stderr_for_testing(&lines);
    EXPECT_EQ(ax::open_plugin_window(api(), request, fresh, recognition_),
              result("opened_no_bounds", std::nullopt, true, false));
    log::capture_stderr_for_testing(nullptr);
    const bool clicks = c.logged.starts_with(" window=");
    EXPECT_EQ(desktop().posted_events().size(), clicks ? 2u : 0u);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_THAT(all, HasSubstr(std::string(clicks ? "clicking" : "not clicking") +
                               " device chain area at (720, 769)" + c.logged));
    EXPECT_EQ(presses(device), 1u);
  }
}

}  // namespace
}  // namespace tessaframe::platform::testing
