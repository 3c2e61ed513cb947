// What the layer tests cannot reach of the native implementation: arguments
// the framework would not survive, strings in both of its storage forms, and
// the audit of the framework stand-in itself.
#include "platform/macos/native/native_api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/ax/discovery.hpp"
#include "support/fake_cf/fake_cf.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

namespace fake_cf = tessaframe::testing::fake_cf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Adds nothing to AxTest; add_app, add_window, api(), desktop() and backend_ all come from that
// fixture.
class NativeApiTest : public AxTest {};

TEST_F(NativeApiTest, WrongArgumentsGiveCodesNotFrameworkCalls) {
  add_app("Notes", kNotesPid);
  const ax::CfOwned text = api().create_string("AXTitle");
  const ax::CfOwned point = api().create_point_value({1, 2});
  // Null, a string and a point value are all non-elements, so each of the three element calls must
  // answer kErrorIllegalArgument.
  for (const ax::Ref element : {ax::Ref{nullptr}, text.get(), point.get()}) {
    EXPECT_EQ(api().copy_attribute_value(element, ax::attr::kTitle).error,
              ax::kErrorIllegalArgument);
    EXPECT_EQ(api().set_attribute_value(element, ax::attr::kPosition, point.get()),
              ax::kErrorIllegalArgument);
    EXPECT_EQ(api().perform_action(element, ax::action::kRaise), ax::kErrorIllegalArgument);
  }
  // A real application element is still refused when the value to write is null.
  const ax::CfOwned app = api().create_application(kNotesPid);
  ASSERT_TRUE(app);
  EXPECT_EQ(api().set_attribute_value(app.get(), ax::attr::kPosition, nullptr),
            ax::kErrorIllegalArgument);
  // Pids 0 and -1 give no application element.
  EXPECT_FALSE(api().create_application(0));
  EXPECT_FALSE(api().create_application(-1));

  // Reads of the wrong kind are empty answers.
  EXPECT_EQ(api().type_id(nullptr), 0u);
  EXPECT_EQ(api().array_count(text.get()), 0);
  EXPECT_EQ(api().array_value_at(text.get(), 0), nullptr);
  EXPECT_EQ(api().string_to_utf8(point.get()), std::nullopt);
  EXPECT_EQ(api().number_to_int64(text.get()), std::nullopt);
  EXPECT_FALSE(api().boolean_value(text.get()));
  EXPECT_EQ(api().value_type(text.get()), ax::ValueType::Illegal);
  EXPECT_EQ(api().value_size(point.get()), std::nullopt);
  // The one read of the right kind, a point from a point value, still answers with the point it
  // was made from.
  EXPECT_EQ(api().value_point(point.get()), (ax::Point{1, 2}));
  // Retain, release and post_event on null must return quietly without a crash.
  EXPECT_EQ(api().retain(nullptr), nullptr);
  api().release(nullptr);
  api().post_event(nullptr);
  EXPECT_FALSE(api().create_dictionary(nullptr, api().boolean_true()));
}

// With one window, index 1 (one past the end) and index -1 must both give null rather than reading
// outside the array.
TEST_F(NativeApiTest, ArrayIndexesOutsideTheListAreNull) {
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "One");
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::Copied windows = api().copy_attribute_value(app.get(), ax::attr::kWindows);
  ASSERT_EQ(windows.error, ax::kSuccess);
  EXPECT_EQ(api().array_count(windows.value.get()), 1);
  EXPECT_NE(api().array_value_at(windows.value.get(), 0), nullptr);
  EXPECT_EQ(api().array_value_at(windows.value.get(), 1), nullptr);
  EXPECT_EQ(api().array_value_at(windows.value.get(), -1), nullptr);
}

TEST_F(NativeApiTest, StringsRoundTripInBothStorageForms) {
  struct Case {
    const char* name;
    std::string text;
  };
  // ASCII comes through the direct pointer; the rest through the byte copy.
  const Case cases[] = {
      {"ascii", "1-Audio/Reverb"},
      {"empty", ""},
      {"two-byte", "Caf\u00e9 \u00fcber"},
      {"outside the basic plane", "Piano \U0001F3B9 roll"},
  };
  // Each case must come back as a string-typed object and read back byte for byte, including the
  // empty string.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ax::CfOwned s = api().create_string(c.text);
    ASSERT_TRUE(s);
    EXPECT_EQ(api().type_id(s.get()), api().string_type_id());
    EXPECT_EQ(api().string_to_utf8(s.get()), c.text);
  }
  // Input that is not valid UTF-8 gives no string object.
  EXPECT_FALSE(api().create_string("bad \xff byte"));
  EXPECT_FALSE(api().create_string("cut \xe2\x82"));
}

TEST_F(NativeApiTest, StringWithoutUtf8FormReadsEmpty) {
  // A lone surrogate: valid in the framework's UTF-16, impossible in UTF-8.
  const ax::CfOwned s = ax::CfOwned::adopt(api(), fake_cf::create_utf16_string(u"ab\xd800"
                                                                               u"cd"));
  // The answer is an engaged optional holding an empty string, not nullopt, and cf_type_to_string
  // gives the same empty result.
  EXPECT_EQ(api().string_to_utf8(s.get()), std::string());
  EXPECT_EQ(ax::cf_type_to_string(api(), s.get()), std::string());
}

// -7 is whole and reads as -7; 0.25 is also number-typed but has no whole value, so it reads as
// nullopt.
TEST_F(NativeApiTest, NumbersReadOnlyWhenWhole) {
  add_app("Live", kLivePid);
  const NodeId w = add_window(kLivePid, "Demo Set");
  desktop().add_control(w, {.role = "AXSlider", .title = "whole", .value = std::int64_t{-7}});
  desktop().add_control(w, {.role = "AXSlider", .title = "fraction", .value = 0.25});
  const ax::CfOwned app = api().create_application(kLivePid);
  const std::vector<ax::CfOwned> windows =
      ax::attribute_ax_elements(api(), app.get(), ax::attr::kWindows);
  ASSERT_EQ(windows.size(), 1u);
  std::vector<std::optional<std::int64_t>> read;
  for (const ax::CfOwned& child :
       ax::attribute_ax_elements(api(), windows[0].get(), ax::attr::kChildren)) {
    const ax::Copied value = api().copy_attribute_value(child.get(), ax::attr::kValue);
    // Values that failed or are not numbers are skipped, so the list holds exactly the two slider
    // readings in control order.
    if (value.error != ax::kSuccess || api().type_id(value.value.get()) != api().number_type_id()) {
      continue;
    }
    read.push_back(api().number_to_int64(value.value.get()));
  }
  EXPECT_THAT(read, ::testing::ElementsAre(std::optional<std::int64_t>(-7), std::nullopt));
}

// The position quirk's code must come through unchanged instead of being mapped to a generic
// failure; an unknown attribute gives kErrorAttributeUnsupported.
TEST_F(NativeApiTest, RefusedWritesKeepTheFrameworkCode) {
  add_app("Notes", kNotesPid);
  const NodeId w = add_window(kNotesPid, "List");
  desktop().set_window_quirks(w, {.refuse_position = ax::kErrorCannotComplete});
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::CfOwned window = ax::find_window_for_title(api(), app.get(), "List");
  const ax::CfOwned point = api().create_point_value({5, 6});
  EXPECT_EQ(api().set_attribute_value(window.get(), ax::attr::kPosition, point.get()),
            ax::kErrorCannotComplete);
  EXPECT_EQ(api().copy_attribute_value(window.get(), "AXNoSuchThing").error,
            ax::kErrorAttributeUnsupported);
}

// Two lookups of one window give distinct references whose titles still match.
TEST_F(NativeApiTest, EveryCopyOfAnElementIsItsOwnReference) {
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "List");
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::CfOwned a = ax::find_window_for_title(api(), app.get(), "List");
  const ax::CfOwned b = ax::find_window_for_title(api(), app.get(), "List");
  // As on a Mac: the same window, two different references.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(title_of(a), title_of(b));
}

// Down and then up at {30, 40} must appear in the desktop's log in the order they were posted.
TEST_F(NativeApiTest, ClicksReachTheDesktopInOrder) {
  for (const auto type : {ax::MouseEventType::LeftMouseDown, ax::MouseEventType::LeftMouseUp}) {
    const ax::CfOwned event = api().create_mouse_event(type, {30, 40}, ax::MouseButton::Left);
    ASSERT_TRUE(event);
    api().post_event(event.get());
  }
  const auto posted = desktop().posted_events();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, ax::MouseEventType::LeftMouseDown);
  EXPECT_EQ(posted[1].type, ax::MouseEventType::LeftMouseUp);
  EXPECT_EQ(posted[1].at, (ax::Point{30, 40}));

  // Once the desktop reports mouse events unavailable, creating an event gives nothing.
  desktop().set_mouse_events_unavailable(true);
  EXPECT_FALSE(
      api().create_mouse_event(ax::MouseEventType::LeftMouseDown, {1, 1}, ax::MouseButton::Left));
}

// The stand-in's own switch table, at the C entry points: the same refusals
// and stalls as the desktop's, before a call reaches the desktop.
TEST_F(NativeApiTest, TheFrameworkStandInAnswersAsARealApplicationDoes) {
  using fake_cf::Entry;
  // Errors from the title read, the position write and the button press, the virtual time those
  // three calls spend together, and whether the move and the press have landed after the later
  // wait.
  struct Outcome {
    ax::Error read, write, press;
    std::chrono::milliseconds took;
    bool moved, pressed;
  };
  // The table is built from the window and button identities, which exist only after each case's
  // desktop is set up; later is the sleep before the final read.
  struct Case {
    std::string name;
    std::function<fake_cf::Switches(ax::Ref window, ax::Ref button)> table;
    std::chrono::milliseconds later;
    Outcome expected;
  };
  // Worked timings with the six-second default: latency of 40ms per call over three calls is
  // 120ms. A 9s busy span fails the read at 6s, then the write waits the remaining 3s and
  // succeeds, so 9s in all. An 8s span inside the press fails the press at 6s, and the 2s later
  // sleep ends the span so the press still lands.
  const Case cases[] = {
      {"no faults", [](ax::Ref, ax::Ref) { return fake_cf::Switches{}; }, 0ms,
       {ax::kSuccess, ax::kSuccess, ax::kSuccess, 0ms, true, true}},
      {"any code per element and entry",
       [](ax::Ref window, ax::Ref button) {
         // Each call returns the code chosen for it, and neither the write nor the press takes
         // effect.
         return fake_cf::Switches{.calls = {
                                      {.element = window, .entry = Entry::kCopyAttributeValue,
                                       .name = "AXTitle", .error = kAXErrorNoValue},
                                      {.element = window, .entry = Entry::kSetAttributeValue,
                                       .error = kAXErrorAttributeUnsupported},
                                      {.element = button, .entry = Entry::kPerformAction,
                                       .error = kAXErrorFailure},
                                  }};
       },
       0ms, {ax::kErrorNoValue, ax::kErrorAttributeUnsupported, ax::kErrorFailure, 0ms, false,
             false}},
      {"busy in the action, done at once",
       [](ax::Ref, ax::Ref button) {
         // The press answers kErrorCannotComplete but still takes effect at once.
         return fake_cf::Switches{
             .calls = {{.element = button, .entry = Entry::kPerformAction, .takes_effect = true}}};
       },
       0ms, {ax::kSuccess, ax::kSuccess, ax::kErrorCannotComplete, 0ms, true, true}},
      {"busy in the action, done later",
       [](ax::Ref, ax::Ref button) {
         // The effect waits 2s, so the case sleeps 2s before the final read checks it.
         return fake_cf::Switches{.calls = {{.element = button,
                                             .entry = Entry::kPerformAction,
                                             .takes_effect = true,
                                             .effect_delay = 2s}}};
       },
       2s, {ax::kSuccess, ax::kSuccess, ax::kErrorCannotComplete, 0ms, true, true}},
      {"latency",
       [](ax::Ref, ax::Ref) { return fake_cf::Switches{.latency = {{kNotesPid, 40ms}}}; }, 0ms,
       {ax::kSuccess, ax::kSuccess, ax::kSuccess, 120ms, true, true}},
      {"slower than the timeout",
       [](ax::Ref, ax::Ref) { return fake_cf::Switches{.latency = {{0, 9s}}}; }, 0ms,
       {ax::kErrorCannotComplete, ax::kErrorCannotComplete, ax::kErrorCannotComplete, 18s, true,
        true}},
      {"hung", [](ax::Ref, ax::Ref) { return fake_cf::Switches{.hung = {kNotesPid}}; }, 0ms,
       {ax::kErrorCannotComplete, ax::kErrorCannotComplete, ax::kErrorCannotComplete, 18s, false,
        false}},
      // Busy, then back: each call waits for the end of the span or the
      // (default, six-second) timeout, whichever comes first.
      {"busy from now, shorter than the timeout",
       [](ax::Ref, ax::Ref) {
         return fake_cf::Switches{
             .busy = {{.pid = kNotesPid, .length = 500ms, .starts_after = 0ms}}};
       },
       0ms, {ax::kSuccess, ax::kSuccess, ax::kSuccess, 500ms, true, true}},
      {"busy from now, longer than the timeout",
       [](ax::Ref, ax::Ref) {
         // The read uses up the 6s timeout; the write waits out the last 3s of the span and
         // succeeds; the press goes through at once.
         return fake_cf::Switches{.busy = {{.pid = kNotesPid, .length = 9s, .starts_after = 0ms}}};
       },
       0ms, {ax::kErrorCannotComplete, ax::kSuccess, ax::kSuccess, 9s, true, true}},
      {"busy inside the press",
       [](ax::Ref, ax::Ref) {
         return fake_cf::Switches{.busy = {{.pid = kNotesPid, .length = 2s}}};
       },
       0ms, {ax::kSuccess, ax::kSuccess, ax::kSuccess, 2s, true, true}},
      {"busy inside the press, longer than the timeout",
       [](ax::Ref, ax::Ref) {
         return fake_cf::Switches{.busy = {{.pid = kNotesPid, .length = 8s}}};
       },
       2s, {ax::kSuccess, ax::kSuccess, ax::kErrorCannotComplete, 6s, true, true}},
  };
  // Each case gets a new virtual-clock desktop, so elapsed time and press counts start from zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    add_app("Notes", kNotesPid);
    const NodeId window = add_window(kNotesPid, "List", {10, 20});
    const NodeId button = desktop().add_control(window, {.title = "Tick"});
    const ax::CfOwned app = api().create_application(kNotesPid);
    const ax::CfOwned w = ax::find_window_for_title(api(), app.get(), "List");
    const auto children = ax::attribute_ax_elements(api(), w.get(), ax::attr::kChildren);
    // The button is the second child, the one pressed below.
    ASSERT_EQ(children.size(), 2u);
    // Switches are installed only after setup, so the lookups above run without faults.
    fake_cf::set_switches(
        c.table(desktop().element_identity(window), desktop().element_identity(button)));
    const auto start = desktop().elapsed();
    const ax::Copied title = api().copy_attribute_value(w.get(), ax::attr::kTitle);
    const ax::CfOwned to = api().create_point_value({300, 400});
    const ax::Error write = api().set_attribute_value(w.get(), ax::attr::kPosition, to.get());
    const ax::Error pressed = api().perform_action(children[1].get(), ax::action::kPress);
    // Time is checked before the sleep, so took covers only the three calls.
    EXPECT_EQ(desktop().elapsed() - start, c.expected.took);
    api().sleep_for(c.later);
    // Keeps only the per-call entries and drops latency, busy and hung, so the follow-up read does
    // not wait itself.
    fake_cf::set_switches({.calls = fake_cf::switches().calls});  // no waits for the next read
    (void)api().copy_attribute_value(app.get(), ax::attr::kTitle);  // lets a late action happen
    // Clearing the switches keeps this case's table out of the next one.
    fake_cf::set_switches({});
    EXPECT_EQ(title.error, c.expected.read);
    EXPECT_EQ(write, c.expected.write);
    EXPECT_EQ(pressed, c.expected.press);
    EXPECT_EQ(desktop().window_state(window).position == (ax::Point{300, 400}), c.expected.moved);
    EXPECT_EQ(desktop().press_count(button), c.expected.pressed ? 1u : 0u);
  }
}

// On a Mac a timeout set on one element stays with that reference: elements
// copied from it later wait the global one. Only the system-wide element's
// timeout reaches everything, which is why the helper sets that one.
TEST_F(NativeApiTest, OnlyTheSystemWideTimeoutCarriesToCopiedElements) {
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "List");
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::CfOwned window = ax::find_window_for_title(api(), app.get(), "List");
  ASSERT_TRUE(window);
  const auto waited = [&](const ax::CfOwned& element) {
    const auto start = desktop().elapsed();
    EXPECT_EQ(api().copy_attribute_value(element.get(), ax::attr::kTitle).error,
              ax::kErrorCannotComplete);
    return std::chrono::duration_cast<std::chrono::milliseconds>(desktop().elapsed() - start);
  };
  // With Notes hung, a read waits the full default timeout before kErrorCannotComplete.
  fake_cf::set_switches({.hung = {kNotesPid}});
  EXPECT_EQ(waited(app), fake_cf::kDefaultMessagingTimeout);

  // On the application element only: the window copied from it keeps waiting
  // the default.
  ASSERT_EQ(AXUIElementSetMessagingTimeout(static_cast<AXUIElementRef>(app.get()), 0.5f),
            kAXErrorSuccess);
  EXPECT_EQ(waited(app), 500ms);
  EXPECT_EQ(waited(window), fake_cf::kDefaultMessagingTimeout);
  EXPECT_EQ(fake_cf::global_messaging_timeout(), std::nullopt);

  // Globally: every element without one of its own, and the desktop too.
  ASSERT_EQ(api().set_messaging_timeout(1500ms), ax::kSuccess);
  EXPECT_EQ(fake_cf::global_messaging_timeout(), 1.5f);
  EXPECT_EQ(desktop().messaging_timeout(), 1500ms);
  EXPECT_EQ(waited(window), 1500ms);
  EXPECT_EQ(waited(app), 500ms);
  // A negative timeout is refused.
  EXPECT_EQ(api().set_messaging_timeout(-1ms), ax::kErrorIllegalArgument);
}

// A press may wait longer than a read: the timeout set on the pressed
// element's reference holds for it alone, and zero puts the global one back.
TEST_F(NativeApiTest, APressWaitsOnItsElementsOwnTimeout) {
  add_app("Notes", kNotesPid);
  const NodeId window = add_window(kNotesPid, "List");
  desktop().add_control(window, {.title = "Tick"});
  // The global timeout is 1s, shorter than the 3s busy span used in every case.
  ASSERT_EQ(api().set_messaging_timeout(1s), ax::kSuccess);
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::CfOwned w = ax::find_window_for_title(api(), app.get(), "List");
  const auto children = ax::attribute_ax_elements(api(), w.get(), ax::attr::kChildren);
  ASSERT_EQ(children.size(), 2u);
  const ax::Ref button = children[1].get();
  struct Case {
    std::string name;
    std::chrono::milliseconds own;  // 0: none
    ax::Error answer;
    std::chrono::milliseconds took;
  };
  // No own timeout falls back to the global 1s and fails; 5s outlasts the 3s span, so the press
  // succeeds after 3s; 2s runs out first and fails at 2s.
  const Case cases[] = {
      {"the global timeout", 0ms, ax::kErrorCannotComplete, 1s},
      {"its own, longer than the span", 5s, ax::kSuccess, 3s},
      {"its own, shorter than the span", 2s, ax::kErrorCannotComplete, 2s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(api().set_element_messaging_timeout(button, c.own), ax::kSuccess);
    fake_cf::set_switches({.busy = {{.pid = kNotesPid, .length = 3s}}});
    const auto start = desktop().elapsed();
    EXPECT_EQ(api().perform_action(button, ax::action::kPress), c.answer);
    EXPECT_EQ(desktop().elapsed() - start, c.took);
    // Clearing the switches and sleeping 3s lets the span pass, and the read lets a late press
    // land before the next case sets its timeout.
    fake_cf::set_switches({});
    api().sleep_for(3s);
    (void)api().copy_attribute_value(app.get(), ax::attr::kTitle);  // lets the late press happen
  }
  // A negative timeout is refused; zero removes the element's own timeout so the global one
  // applies again.
  EXPECT_EQ(api().set_element_messaging_timeout(button, -1ms), ax::kErrorIllegalArgument);
  ASSERT_EQ(api().set_element_messaging_timeout(button, 0ms), ax::kSuccess);
}

// With its own process listed, the list holds Notes and then the helper itself.
TEST_F(NativeApiTest, TheHelpersOwnProcessIsListedAndAnswersNothing) {
  add_app("Notes", kNotesPid);
  fake_cf::set_switches({.own_process_listed = true});
  const auto listed = api().workspace_running_applications();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  const auto own = static_cast<ax::Pid>(::getpid());
  EXPECT_EQ((*listed)[1]->process_identifier, own);
  // An element for the helper's own pid can be created, but reading from it times out.
  const ax::CfOwned helper = api().create_application(own);
  ASSERT_TRUE(helper);
  EXPECT_EQ(api().copy_attribute_value(helper.get(), ax::attr::kWindows).error,
            ax::kErrorCannotComplete);
  // The clock started at zero, so elapsed equal to the default timeout shows that the windows read
  // was the only wait.
  EXPECT_EQ(desktop().elapsed(), fake_cf::kDefaultMessagingTimeout);
}

TEST_F(NativeApiTest, AuditSeesLeaksAndDoubleReleases) {
  add_app("Notes", kNotesPid);
  // The created string is released at the end of this statement, so only the retain is left, and
  // the audit counts it as one unreleased reference.
  const ax::Ref leaked = api().retain(api().create_string("kept").get());
  EXPECT_THAT(backend_.audit(), HasSubstr("1 reference(s) never released"));
  // Balancing the retain clears the audit; a second release then uses the freed string and is
  // reported.
  api().release(leaked);
  EXPECT_EQ(backend_.audit(), "");
  api().release(leaked);
  EXPECT_THAT(backend_.audit(), HasSubstr("CFRelease: freed CFString used"));
  // Reset clears the recorded faults so the fixture's own audit starts empty.
  fake_cf::reset();
  EXPECT_THAT(fake_cf::audit().faults, IsEmpty());
}

}  // namespace
}  // namespace tessaframe::platform::testing
