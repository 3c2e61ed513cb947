// The simulated desktop itself: handle ownership and its accounting, the
// virtual clock with delayed plug-in windows, and the model's reactions to
// writes and actions. The layer's tests rely on all of these.
#include "platform/sim/sim_desktop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ax/discovery.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Relies on AxTest for the simulated desktop, its Api, and the helpers that add applications and
// windows.
class SimDesktopTest : public AxTest {};

TEST_F(SimDesktopTest, CfOwnedHoldsExactlyOneReference) {
  // outstanding_references counts every reference held on the desktop, so each step below shows
  // exactly what a handle operation retained or released.
  ax::CfOwned a = api().create_string("x");
  EXPECT_EQ(desktop().outstanding_references(), 1u);
  {
    ax::CfOwned copy = a;  // copy retains
    EXPECT_EQ(copy, a);
    EXPECT_EQ(desktop().outstanding_references(), 2u);
    ax::CfOwned moved = std::move(copy);  // move transfers
    // The moved-from handle is left empty, and the count stays 2 because the reference changed
    // owner instead of being added.
    EXPECT_FALSE(copy);
    EXPECT_EQ(desktop().outstanding_references(), 2u);
    const ax::CfOwned& same = moved;  // through a reference: clang warns on `moved = moved`
    moved = same;                      // self-assignment keeps the reference
    EXPECT_EQ(desktop().outstanding_references(), 2u);
    // The new string adds one reference and the old one is released, so the count stays at 2.
    moved = api().create_string("y");  // assignment releases the old one
    EXPECT_EQ(desktop().outstanding_references(), 2u);
  }
  // Leaving the scope drops moved, so only a's reference remains.
  EXPECT_EQ(desktop().outstanding_references(), 1u);
  a.reset();
  a.reset();  // a second reset of an empty handle releases nothing
  EXPECT_EQ(desktop().outstanding_references(), 0u);
  // Neither adopting nor retaining a null pointer yields a non-empty handle.
  EXPECT_FALSE(ax::CfOwned::adopt(api(), nullptr));
  EXPECT_FALSE(ax::CfOwned::retain(api(), nullptr));
}

TEST_F(SimDesktopTest, RecordsReleasesThatWereNotHeldAndUseAfterRelease) {
  // Uses its own SimDesktop so the faults recorded here do not mix with the fixture's.
  sim::SimDesktop other;
  const ax::Ref t = other.boolean_true();
  other.retain(t);
  other.release(t);
  // The retain and release above are balanced, so this release finds no held reference and is
  // recorded as the first fault.
  other.release(t);  // not held any more
  ax::Ref gone = nullptr;
  {
    ax::CfOwned text = other.create_string("gone");
    gone = text.get();
  }
  // Reading the string after its only handle was dropped yields nullopt and records the second
  // fault; the freed string no longer counts as outstanding.
  EXPECT_EQ(other.string_to_utf8(gone), std::nullopt);
  EXPECT_EQ(other.reference_faults().size(), 2u);
  EXPECT_EQ(other.outstanding_references(), 0u);
}

TEST_F(SimDesktopTest, LeakedCopyIsCounted) {
  add_live_with_main();
  // Before the copy, only this application handle is held.
  ax::CfOwned app = api().create_application(kLivePid);
  {
    ax::Copied windows = api().copy_attribute_value(app.get(), ax::attr::kWindows);
    ASSERT_EQ(windows.error, ax::kSuccess);
    // The list lends its entries: nothing more is outstanding than the list.
    EXPECT_EQ(api().array_count(windows.value.get()), 1);
    EXPECT_NE(api().array_value_at(windows.value.get(), 0), nullptr);
    // The application handle plus the copied list make 2, even after an entry was read, because
    // array_value_at lends the entry without adding a reference.
    EXPECT_EQ(desktop().outstanding_references(), 2u);
  }
  // Dropping the list leaves only the application handle, so a copy that was never released would
  // show up here as an extra count.
  EXPECT_EQ(desktop().outstanding_references(), 1u);
}

TEST_F(SimDesktopTest, WrenchOpensAndClosesItsPluginWindowAfterTheDelay) {
  const NodeId main = add_live_with_main();
  const NodeId chain = desktop().add_device_chain(main);
  // After a press, opening waits 300ms and closing waits 100ms on the desktop's clock, which
  // sleep_for advances.
  const sim::DeviceId device = desktop().add_plugin_device(
      chain, {.window_title = "1-Audio/Reverb", .open_delay = 300ms, .close_delay = 100ms});
  const NodeId wrench_node = desktop().wrench_of(device);

  ax::CfOwned app = api().create_application(kLivePid);
  std::vector<ax::CfOwned> groups =
      ax::attribute_ax_elements(api(), app.get(), ax::attr::kWindows);
  ASSERT_EQ(groups.size(), 1u);
  // Walk down to the wrench: main window > chain > device group > check box.
  ax::CfOwned node = groups[0];
  // Taking the last child at each of the three levels ends at the wrench, as the description check
  // below confirms.
  for (int level = 0; level < 3; ++level) {
    auto children = ax::attribute_ax_elements(api(), node.get(), ax::attr::kChildren);
    ASSERT_FALSE(children.empty());
    node = children.back();
  }
  EXPECT_EQ(ax::attribute_string(api(), node.get(), ax::attr::kDescription),
            "Show plug-in window");

  EXPECT_EQ(api().perform_action(node.get(), ax::action::kPress), ax::kSuccess);
  // The wrench's value flips at once, while the window still waits out its delay.
  EXPECT_EQ(desktop().control_value(wrench_node), sim::ControlValue{std::int64_t{1}});
  // At 299ms the window is not there yet; one more millisecond reaches the 300ms delay, and the
  // window then opens in front of "Demo Set".
  api().sleep_for(299ms);
  EXPECT_EQ(desktop().plugin_window_of(device), 0u);
  api().sleep_for(1ms);
  EXPECT_THAT(desktop().window_titles(kLivePid), ElementsAre("1-Audio/Reverb", "Demo Set"));

  EXPECT_EQ(api().perform_action(node.get(), ax::action::kPress), ax::kSuccess);
  // A second press turns the wrench off, and the window goes once the 100ms close delay has
  // passed.
  EXPECT_EQ(desktop().control_value(wrench_node), sim::ControlValue{std::int64_t{0}});
  api().sleep_for(100ms);
  EXPECT_THAT(desktop().window_titles(kLivePid), ElementsAre("Demo Set"));

  // A stuck wrench takes the press and changes nothing.
  desktop().set_press_stuck(wrench_node, true);
  EXPECT_EQ(api().perform_action(node.get(), ax::action::kPress), ax::kSuccess);
  api().sleep_for(1s);
  EXPECT_EQ(desktop().control_value(wrench_node), sim::ControlValue{std::int64_t{0}});
  // The stuck press is still counted, making three presses in all, though only the first two had
  // any effect.
  EXPECT_EQ(desktop().press_count(wrench_node), 3u);
}

TEST_F(SimDesktopTest, ClosingAPluginWindowTurnsItsWrenchOff) {
  const NodeId main = add_live_with_main();
  // open = true makes the device start with its window showing, so no press or delay is needed.
  const sim::DeviceId device = desktop().add_plugin_device(
      desktop().add_device_chain(main), {.window_title = "1-Audio/Reverb", .open = true});
  const NodeId window = desktop().plugin_window_of(device);
  ASSERT_NE(window, 0u);
  {
    ax::CfOwned app = api().create_application(kLivePid);
    ax::CfOwned w = ax::find_window_for_title(api(), app.get(), "1-Audio/Reverb");
    ax::CfOwned close = ax::attribute_ax_element(api(), w.get(), ax::attr::kCloseButton);
    ASSERT_TRUE(close);
    // Pressing the window's close button closes the window in the model, which also turns the
    // device's wrench off.
    EXPECT_EQ(api().perform_action(close.get(), ax::action::kPress), ax::kSuccess);
    // The closed window's handle stays valid but no longer answers.
    EXPECT_EQ(api().copy_attribute_value(w.get(), ax::attr::kTitle).error,
              ax::kErrorInvalidElement);
  }
  // The window node stays known to the desktop and reports itself as closed.
  EXPECT_FALSE(desktop().window_state(window).open);
  EXPECT_EQ(desktop().control_value(desktop().wrench_of(device)),
            sim::ControlValue{std::int64_t{0}});
}

TEST_F(SimDesktopTest, RaiseReordersAndFrontmostActivates) {
  add_app("Live", kLivePid, true);
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "A");
  const NodeId b = add_window(kNotesPid, "B");
  ax::CfOwned notes = api().create_application(kNotesPid);
  ax::CfOwned window = ax::find_window_for_title(api(), notes.get(), "B");
  // Raising B moves it to the front: titles are listed front to back, and a z_index of 0 means the
  // front.
  EXPECT_EQ(api().perform_action(window.get(), ax::action::kRaise), ax::kSuccess);
  EXPECT_THAT(desktop().window_titles(kNotesPid), ElementsAre("B", "A"));
  EXPECT_EQ(desktop().window_state(b).z_index, 0u);
  // Setting kFrontmost on the application makes it the active one.
  EXPECT_EQ(api().set_attribute_value(notes.get(), ax::attr::kFrontmost, api().boolean_true()),
            ax::kSuccess);
  EXPECT_EQ(desktop().active_pid(), kNotesPid);
}

TEST_F(SimDesktopTest, WritesAreCheckedLikeTheRealThing) {
  add_app("Notes", kNotesPid);
  const NodeId w = desktop().add_window(kNotesPid, {.title = "A", .minimized = true});
  ax::CfOwned app = api().create_application(kNotesPid);
  ax::CfOwned window = ax::find_window_for_title(api(), app.get(), "A");
  ax::CfOwned point = api().create_point_value({5, 6});
  ax::CfOwned size = api().create_size_value({7, 8});
  // A minimized window must be restored before it can be moved.
  EXPECT_EQ(api().set_attribute_value(window.get(), ax::attr::kPosition, point.get()),
            ax::kErrorCannotComplete);
  // The wrong kind of value is refused.
  EXPECT_EQ(api().set_attribute_value(window.get(), ax::attr::kPosition, size.get()),
            ax::kErrorIllegalArgument);
  EXPECT_EQ(api().set_attribute_value(window.get(), ax::attr::kTitle, size.get()),
            ax::kErrorAttributeUnsupported);
  // Restoring the window lifts the earlier refusal, so the same move now succeeds.
  EXPECT_EQ(api().set_attribute_value(window.get(), ax::attr::kMinimized, api().boolean_false()),
            ax::kSuccess);
  EXPECT_EQ(api().set_attribute_value(window.get(), ax::attr::kPosition, point.get()),
            ax::kSuccess);
  EXPECT_EQ(desktop().window_state(w).position, (ax::Point{5, 6}));
  // All three position writes are counted, the two refused ones included; the title write is not
  // counted.
  EXPECT_EQ(desktop().window_state(w).position_writes, 3u);
}

TEST_F(SimDesktopTest, WindowOnItsWayShowsUpAfterThatManyPolls) {
  add_app("Notes", kNotesPid);
  const NodeId late = add_window(kNotesPid, "Late");
  // hidden_for_polls = 2 keeps the window out of the first two kWindows reads, and the third read
  // includes it.
  desktop().set_window_quirks(late, {.hidden_for_polls = 2});
  ax::CfOwned app = api().create_application(kNotesPid);
  std::vector<std::size_t> seen;
  for (int poll = 0; poll < 3; ++poll) {
    seen.push_back(ax::attribute_ax_elements(api(), app.get(), ax::attr::kWindows).size());
  }
  EXPECT_THAT(seen, ElementsAre(0u, 0u, 1u));
}

TEST_F(SimDesktopTest, MouseEventsAreRecordedAtTheirPoint) {
  {
    ax::CfOwned down = api().create_mouse_event(ax::MouseEventType::LeftMouseDown, {720, 768},
                                                ax::MouseButton::Left);
    ASSERT_TRUE(down);
    // 30ms pass between creating and posting the event; the recorded time is 30ms, the time of
    // posting, not 0.
    api().sleep_for(30ms);
    api().post_event(down.get());
  }
  ASSERT_EQ(desktop().posted_events().size(), 1u);
  EXPECT_EQ(desktop().posted_events()[0].at, (ax::Point{720, 768}));
  EXPECT_EQ(desktop().posted_events()[0].time, 30ms);
  // Once mouse events are switched off, creating one gives an empty handle.
  desktop().set_mouse_events_unavailable(true);
  EXPECT_FALSE(
      api().create_mouse_event(ax::MouseEventType::LeftMouseUp, {0, 0}, ax::MouseButton::Left));
}

TEST_F(SimDesktopTest, NotTrustedRefusesElementCalls) {
  add_live_with_main();
  // With trust withdrawn, calls on an element are refused with kErrorApiDisabled.
  desktop().set_trusted(false);
  ax::CfOwned app = api().create_application(kLivePid);
  EXPECT_EQ(api().copy_attribute_value(app.get(), ax::attr::kWindows).error, ax::kErrorApiDisabled);
}

TEST_F(SimDesktopTest, CountsOnlyTheCallsThatReachAnApplication) {
  add_app("Notes", kNotesPid);
  const NodeId window = add_window(kNotesPid, "Shopping list");
  (void)window;
  auto app = api().create_application(kNotesPid);
  // Taken after create_application, so that call falls outside the count.
  const std::size_t before = desktop().application_calls();
  (void)api().copy_attribute_value(app.get(), ax::attr::kTitle);   // read
  ax::CfOwned text = api().create_string("local");                 // stays in this process
  (void)api().string_to_utf8(text.get());
  (void)api().set_attribute_value(app.get(), ax::attr::kFrontmost, api().boolean_true());  // write
  (void)api().perform_action(app.get(), ax::action::kRaise);                               // action
  // The read, the write and the action reach the application, while creating and reading a string
  // stays local, which gives 3.
  EXPECT_EQ(desktop().application_calls() - before, 3u);
}

// The latency stands in for the round trip to the application's process: every
// counted call takes it, a refused one too, and nothing that stays local does.
TEST_F(SimDesktopTest, EveryApplicationCallTakesTheConfiguredLatency) {
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "Shopping list");
  auto app = api().create_application(kNotesPid);
  const auto start = desktop().elapsed();
  (void)api().copy_attribute_value(app.get(), ax::attr::kWindows);
  EXPECT_EQ(desktop().elapsed(), start) << "no latency unless one is set";

  // The entry keyed 0 gives Notes, which has no entry of its own, 200us per call.
  desktop().set_faults({.latency = {{0, 200us}}});
  (void)api().copy_attribute_value(app.get(), ax::attr::kWindows);                         // read
  (void)api().copy_attribute_value(app.get(), "AXNoSuchAttribute");                        // refused
  (void)api().set_attribute_value(app.get(), ax::attr::kFrontmost, api().boolean_true());  // write
  (void)api().perform_action(app.get(), ax::action::kRaise);                               // action
  ax::CfOwned text = api().create_string("local");
  (void)api().string_to_utf8(text.get());
  (void)api().workspace_running_applications();
  auto again = api().create_application(kNotesPid);
  // Four counted calls, the refused read included, at 200us each make 800us; the string, the
  // workspace listing and the second application handle add nothing.
  EXPECT_EQ(desktop().elapsed() - start, 800us);
}

// Each switch of the table against one read, one write and one press, as a
// real application answers them: code, time taken, and what happened.
TEST_F(SimDesktopTest, TheSwitchTableAnswersAsARealApplicationDoes) {
  // Each case gives the codes of the three calls, the virtual time they took together, and whether
  // the move and the press took place.
  struct Outcome {
    ax::Error read, write, press;
    std::chrono::milliseconds took;  // for the three calls
    bool moved, toggled;             // the write and the press happened
  };
  struct Case {
    std::string name;
    std::function<sim::FaultTable(NodeId window, NodeId button)> table;
    std::chrono::milliseconds later;  // virtual time passed before the effects are looked at
    Outcome expected;
  };
  using sim::CallKind;
  const Case cases[] = {
      {"no faults", [](NodeId, NodeId) { return sim::FaultTable{}; }, 0ms,
       {ax::kSuccess, ax::kSuccess, ax::kSuccess, 0ms, true, true}},
      {"any code per element and kind",
       [](NodeId window, NodeId button) {
         // The read rule names kTitle, while the write rule names no attribute and so matches any
         // write on the window; a faulted write or press also leaves the model untouched, so
         // neither the move nor the press happens.
         return sim::FaultTable{.calls = {
                                    {.element = window, .kind = CallKind::Read,
                                     .name = std::string(ax::attr::kTitle),
                                     .error = ax::kErrorNoValue},
                                    {.element = window, .kind = CallKind::Write,
                                     .error = ax::kErrorAttributeUnsupported},
                                    {.element = button, .kind = CallKind::Action,
                                     .error = ax::kErrorFailure},
                                }};
       },
       0ms, {ax::kErrorNoValue, ax::kErrorAttributeUnsupported, ax::kErrorFailure, 0ms, false,
             false}},
      {"another element is not caught",
       [](NodeId window, NodeId) {
         // A rule for a node id that no element has does not catch calls on the window.
         return sim::FaultTable{
             .calls = {{.element = window + 1000, .kind = CallKind::Read}}};
       },
       0ms, {ax::kSuccess, ax::kSuccess, ax::kSuccess, 0ms, true, true}},
      {"busy in the action, done at once",
       [](NodeId, NodeId button) {
         // takes_effect with no delay: the press is counted at once even though the call answers
         // kErrorCannotComplete, which is the code a rule gives when it sets none.
         return sim::FaultTable{.calls = {{.element = button, .kind = CallKind::Action,
                                           .takes_effect = true}}};
       },
       0ms, {ax::kSuccess, ax::kSuccess, ax::kErrorCannotComplete, 0ms, true, true}},
      {"busy in the action, done later: not yet",
       [](NodeId, NodeId button) {
         // With a 2s effect_delay, 1999ms later the press has not yet taken place.
         return sim::FaultTable{.calls = {{.element = button, .kind = CallKind::Action,
                                           .takes_effect = true, .effect_delay = 2s}}};
       },
       1999ms, {ax::kSuccess, ax::kSuccess, ax::kErrorCannotComplete, 0ms, true, false}},
      {"busy in the action, done later: done",
       [](NodeId, NodeId button) {
         // At exactly 2s the delayed press has taken place.
         return sim::FaultTable{.calls = {{.element = button, .kind = CallKind::Action,
                                           .takes_effect = true, .effect_delay = 2s}}};
       },
       2s, {ax::kSuccess, ax::kSuccess, ax::kErrorCannotComplete, 0ms, true, true}},
      {"the first call only",
       [](NodeId, NodeId) {
         // With no element given, the rule matches the read on the window, and times = 1 lets it
         // fire only once.
         return sim::FaultTable{.calls = {{.kind = CallKind::Read, .times = 1}}};
       },
       0ms, {ax::kErrorCannotComplete, ax::kSuccess, ax::kSuccess, 0ms, true, true}},
      {"latency of one application",
       [](NodeId, NodeId) {
         // All three calls go to Notes at 50ms each, for 150ms in all; Live's 1s entry is not
         // used.
         return sim::FaultTable{.latency = {{kNotesPid, 50ms}, {kLivePid, 1s}}};
       },
       0ms, {ax::kSuccess, ax::kSuccess, ax::kSuccess, 150ms, true, true}},
      {"slower than the timeout: no answer, though the work is done",
       [](NodeId, NodeId) { return sim::FaultTable{.latency = {{0, 7s}}}; }, 0ms,
       {ax::kErrorCannotComplete, ax::kErrorCannotComplete, ax::kErrorCannotComplete, 18s, true,
        true}},
      {"hung: every call waits out the timeout, nothing happens",
       [](NodeId, NodeId) { return sim::FaultTable{.hung = {kNotesPid}}; }, 0ms,
       {ax::kErrorCannotComplete, ax::kErrorCannotComplete, ax::kErrorCannotComplete, 18s, false,
        false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh desktop on the virtual clock, so faults, elapsed time and press
    // counts do not carry over between cases.
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    add_app("Notes", kNotesPid);
    const NodeId window = add_window(kNotesPid, "Shopping list", {10, 20});
    const NodeId button = desktop().add_control(window, {.title = "Tick"});
    auto app = api().create_application(kNotesPid);
    const auto windows = ax::attribute_ax_elements(api(), app.get(), ax::attr::kChildren);
    ASSERT_EQ(windows.size(), 1u);
    const auto buttons = ax::attribute_ax_elements(api(), windows[0].get(), ax::attr::kChildren);
    ASSERT_EQ(buttons.size(), 2u);  // the close button, then ours
    // Faults are set only after the walk, so the lookups above are neither faulted nor timed.
    desktop().set_faults(c.table(window, button));
    const auto start = desktop().elapsed();
    const ax::Copied title = api().copy_attribute_value(windows[0].get(), ax::attr::kTitle);
    const ax::CfOwned to = api().create_point_value({300, 400});
    const ax::Error write = api().set_attribute_value(windows[0].get(), ax::attr::kPosition, to.get());
    const ax::Error pressed = api().perform_action(buttons[1].get(), ax::action::kPress);
    // Measured before sleep_for, so took covers only the three calls and not c.later.
    EXPECT_EQ(desktop().elapsed() - start, c.expected.took);
    api().sleep_for(c.later);
    EXPECT_EQ(title.error, c.expected.read);
    // A value comes back exactly when the read succeeded.
    EXPECT_EQ(static_cast<bool>(title.value), c.expected.read == ax::kSuccess);
    EXPECT_EQ(write, c.expected.write);
    EXPECT_EQ(pressed, c.expected.press);
    // Position and press count are read after c.later has passed, so delayed effects are seen.
    EXPECT_EQ(desktop().window_state(window).position == (ax::Point{300, 400}), c.expected.moved);
    EXPECT_EQ(desktop().press_count(button), c.expected.toggled ? 1u : 0u);
  }
}

TEST_F(SimDesktopTest, TheMessagingTimeoutBoundsEveryWaitForAnAnswer) {
  add_app("Notes", kNotesPid);
  desktop().set_faults({.hung = {kNotesPid}});
  auto app = api().create_application(kNotesPid);
  // Before any change, the desktop uses the system default timeout.
  EXPECT_EQ(desktop().messaging_timeout(), sim::kSystemDefaultMessagingTimeout);
  const struct {
    std::chrono::milliseconds set, waits;
  } cases[] = {{1500ms, 1500ms}, {0ms, sim::kSystemDefaultMessagingTimeout}, {250ms, 250ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.count());
    // 1500ms and 250ms are each waited in full, while setting 0 brings back the system default.
    EXPECT_EQ(api().set_messaging_timeout(c.set), ax::kSuccess);
    const auto start = desktop().elapsed();
    EXPECT_EQ(api().copy_attribute_value(app.get(), ax::attr::kWindows).error,
              ax::kErrorCannotComplete);
    EXPECT_EQ(desktop().elapsed() - start, c.waits);
  }
  // A negative timeout is refused.
  EXPECT_EQ(api().set_messaging_timeout(-1ms), ax::kErrorIllegalArgument);
}

TEST_F(SimDesktopTest, TheHelpersOwnProcessIsListedOnlyWhenSwitchedOn) {
  add_app("Notes", kNotesPid);
  // The helper's own process id, which the desktop lists only while own_process_listed is set.
  const auto own = static_cast<ax::Pid>(::getpid());
  const auto pids = [&] {
    std::vector<ax::Pid> out;
    const auto listed = api().workspace_running_applications();
    for (const auto& app : *listed) out.push_back(app->process_identifier);
    return out;
  };
  EXPECT_THAT(pids(), ElementsAre(kNotesPid));
  desktop().set_faults({.own_process_listed = true});
  EXPECT_THAT(pids(), ElementsAre(kNotesPid, own));
  // Its main thread is busy: asked over Accessibility, it answers nothing.
  auto helper = api().create_application(own);
  ASSERT_TRUE(helper);
  const auto start = desktop().elapsed();
  // Calls to the helper's own process get no answer, and each one waits out the whole messaging
  // timeout.
  EXPECT_EQ(api().copy_attribute_value(helper.get(), ax::attr::kWindows).error,
            ax::kErrorCannotComplete);
  EXPECT_EQ(desktop().elapsed() - start, desktop().messaging_timeout());
  desktop().set_faults({});
  // Clearing the faults removes the helper's process from the list again.
  EXPECT_THAT(pids(), ElementsAre(kNotesPid));
}

}  // namespace
}  // namespace tessaframe::platform::testing
