// Applications that do not answer: every entry point of the layer answers
// within its own budget plus one messaging timeout, and an application that
// stalls costs one timeout, not one per call.
#include "platform/ax/stall_guard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/ax/geometry.hpp"
#include "platform/ax/operations.hpp"
#include "platform/ax/press.hpp"
#include "platform/ax/wrench.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace std::chrono_literals;

class StallTest : public AxTest {
 protected:
  void SetUp() override {
    AxTest::SetUp();
    const NodeId main = add_live_with_main();
    const NodeId chain = desktop().add_device_chain(main);
    desktop().add_plugin_device(chain, {.window_title = "1-Audio/Reverb", .open = true});
    desktop().add_plugin_device(chain, {.window_title = "1-Audio/Delay"});
    add_app("Notes", kNotesPid);
    add_window(kNotesPid, "Shopping list");
    // As the helper does at start-up.
    ax::set_messaging_timeout_at_start(api());
  }
};

TEST_F(StallTest, EveryCommandMeetingAHungApplicationAnswersWithinItsBudgetPlusOneTimeout) {
  ax::OpenPluginWindowRequest open;
  open.title = "1-Audio/Delay";
  open.title_instance_ordinal = 0;
  open.plugin_instance_key = "k";
  open.wrench_position_index = 1;
  open.allow_bring_to_front = true;
  open.wait_timeout_ms = 200;
  open.x = 10;
  open.y = 20;
  open.width = 300;
  open.height = 200;
  struct Case {
    std::string name;
    // The command's own waits when every call is answered at once: its budget.
    std::chrono::milliseconds budget;
    std::function<void(ax::AxOperations&)> run;
  };
  const Case cases[] = {
      {"list_windows", 0ms,
       [](ax::AxOperations& ops) {
         const auto listed = ops.list_windows_native();
         ASSERT_TRUE(listed.has_value());
         ASSERT_EQ(listed->size(), 1u) << "the application that answers is still listed";
         EXPECT_EQ((*listed)[0].title, "Shopping list");
       }},
      {"focus", 0ms, [](ax::AxOperations& ops) { (void)ops.focus_window_by_app_title("Live", "Demo Set", std::nullopt); }},
      {"visibility", 0ms,
       [](ax::AxOperations& ops) {
         (void)ops.set_window_visibility_by_app_title_ordinal("Live", "1-Audio/Reverb", 0, false);
       }},
      // Four attempts: 35 ms after each size write, 45 ms between attempts.
      {"bounds", 4 * 35ms + 3 * 45ms,
       [](ax::AxOperations& ops) {
         (void)ops.set_window_bounds_by_app_title_ordinal("Live", "1-Audio/Reverb", 0, 1, 2, 300,
                                                          200);
       }},
      {"position", 3 * 45ms,
       [](ax::AxOperations& ops) {
         (void)ops.set_window_position_by_app_title_ordinal("Live", "1-Audio/Reverb", 0, 1, 2);
       }},
      {"close", 0ms, [](ax::AxOperations& ops) { (void)ops.close_live_window_by_title("1-Audio/Reverb"); }},
      // Two presses: 350 ms after each, 200 ms before the second.
      {"enforce_wrench_state", 900ms,
       [](ax::AxOperations& ops) {
         ax::WrenchStateRequest request;
         request.leaf_device_index = 1;
         request.desired_open = true;
         (void)ops.query_or_enforce_wrench_state(request);
       }},
      // The budget, one wait for the window, one trigger, one bounds
      // application, and the one click into the device chain.
      {"open_plugin_window", 200ms + 1200ms + 900ms + 275ms + 430ms,
       [&](ax::AxOperations& ops) { (void)ops.open_plugin_window(open); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax::AxLayerOperations ops(shared_api());
    desktop().set_faults({.hung = {kLivePid}});
    const auto start = desktop().elapsed();
    c.run(ops);
    EXPECT_LE(desktop().elapsed() - start, c.budget + ax::kMessagingTimeout);
    desktop().set_faults({});
  }
}

TEST_F(StallTest, AnotherHungApplicationCostsTheListingOneTimeout) {
  desktop().set_faults({.hung = {kNotesPid}});
  const auto listed = ax::list_windows_native(api());
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> titles;
  for (const auto& w : *listed) titles.push_back(w.title);
  EXPECT_THAT(titles, ::testing::ElementsAre("1-Audio/Reverb", "Demo Set"));
  EXPECT_EQ(desktop().elapsed(), ax::kMessagingTimeout);
}

// The guard on its own: a read or a write that waits out the timeout stops
// the operation's further calls; a quick refusal, a slow answer and an
// unanswered action do not.
TEST_F(StallTest, OnlyAReadOrWriteThatWaitedOutTheTimeoutStopsTheOperation) {
  using sim::CallKind;
  struct Case {
    std::string name;
    sim::FaultTable table;
    CallKind call;
    bool stalled;
  };
  const Case cases[] = {
      {"a quick refusal", {.calls = {{.pid = kNotesPid, .kind = CallKind::Read}}}, CallKind::Read,
       false},
      {"a slow answer within the timeout", {.latency = {{kNotesPid, 900ms}}}, CallKind::Read,
       false},
      {"a read past the timeout", {.latency = {{kNotesPid, 3s}}}, CallKind::Read, true},
      {"a write past the timeout", {.latency = {{kNotesPid, 3s}}}, CallKind::Write, true},
      {"an action past the timeout", {.latency = {{kNotesPid, 3s}}}, CallKind::Action, false},
      {"a hung application", {.hung = {kNotesPid}}, CallKind::Read, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = api().create_application(kNotesPid);
    ax::StallGuard guard(api());
    desktop().set_faults(c.table);
    switch (c.call) {
      case CallKind::Read:
        (void)guard.copy_attribute_value(app.get(), ax::attr::kTitle);
        break;
      case CallKind::Write:
        (void)guard.set_attribute_value(app.get(), ax::attr::kFrontmost, guard.boolean_true());
        break;
      case CallKind::Action:
        (void)guard.perform_action(app.get(), ax::action::kRaise);
        break;
    }
    desktop().set_faults({});
    EXPECT_EQ(guard.stalled(), c.stalled);
    const auto before = desktop().application_calls();
    const ax::Copied again = guard.copy_attribute_value(app.get(), ax::attr::kTitle);
    EXPECT_EQ(again.error == ax::kErrorCannotComplete, c.stalled);
    EXPECT_EQ(desktop().application_calls() - before, c.stalled ? 0u : 1u);
  }
}

// Once a read has waited out the timeout, nothing of the operation reaches
// the application until the guard asks again: a read or write fails at once,
// a press is refused (never "pressed, not confirmed"), and a wrench whose
// state cannot be read is not pressed.
TEST_F(StallTest, AStalledGuardLetsNothingThroughAndRefusesWhatItDidNotSend) {
  struct Case {
    std::string name;
    std::function<bool(ax::Api&, ax::Ref app, ax::Ref wrench)> run;  // true: as promised
  };
  const Case cases[] = {
      {"a read",
       [](ax::Api& g, ax::Ref app, ax::Ref) {
         return g.copy_attribute_value(app, ax::attr::kTitle).error == ax::kErrorCannotComplete;
       }},
      {"a write",
       [](ax::Api& g, ax::Ref app, ax::Ref) {
         return g.set_attribute_value(app, ax::attr::kFrontmost, g.boolean_true()) ==
                ax::kErrorCannotComplete;
       }},
      {"a press",
       [](ax::Api& g, ax::Ref, ax::Ref wrench) {
         return ax::press(g, wrench) == ax::PressAnswer::kRefused;
       }},
      {"driving a wrench",
       [](ax::Api& g, ax::Ref, ax::Ref wrench) {
         const ax::WrenchDrive drive = ax::drive_wrench(g, wrench, true, 2);
         return drive.result.attempts == 0 && !drive.press_unconfirmed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto app = api().create_application(kLivePid);
    const auto main = ax::choose_main_live_window(api(), app.get());
    const auto wrench = ax::find_nth_wrench_checkbox(api(), main.get(), 1).wrench;
    ASSERT_TRUE(wrench);
    ax::StallGuard guard(api());
    desktop().set_faults({.hung = {kLivePid}});
    (void)guard.copy_attribute_value(app.get(), ax::attr::kTitle);
    ASSERT_TRUE(guard.stalled());
    desktop().set_faults({});
    const auto calls = desktop().application_calls();
    const auto start = desktop().elapsed();
    EXPECT_TRUE(c.run(guard, app.get(), wrench.get()));
    EXPECT_EQ(desktop().application_calls(), calls) << "nothing reached the application";
    EXPECT_LT(desktop().elapsed() - start, ax::kAskAgainAfter);
  }
}

// How the guard learns that an application answers again: once the pause has
// passed, one call goes through; answered, the guard is open again; unanswered,
// the pause starts over.
TEST_F(StallTest, AfterThePauseTheGuardAsksOnceAgain) {
  struct Case {
    std::string name;
    sim::FaultTable then;
    bool stalled_after;
    std::size_t calls_after;  // of two reads made one after the other
  };
  const Case cases[] = {
      {"answers again", {}, false, 2},
      // The call that asks waits for the answer, which comes within the timeout.
      {"busy a little longer", {.busy = {{.pid = kLivePid, .length = 800ms, .starts_after = 0ms}}},
       false, 2},
      {"busy longer than the timeout",
       {.busy = {{.pid = kLivePid, .length = 1500ms, .starts_after = 0ms}}}, true, 1},
      {"still hung", {.hung = {kLivePid}}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto app = api().create_application(kLivePid);
    ax::StallGuard guard(api());
    desktop().set_faults({.hung = {kLivePid}});
    (void)guard.copy_attribute_value(app.get(), ax::attr::kTitle);
    desktop().set_faults({});
    api().sleep_for(ax::kAskAgainAfter / 2);
    auto calls = desktop().application_calls();
    (void)guard.copy_attribute_value(app.get(), ax::attr::kTitle);
    EXPECT_EQ(desktop().application_calls(), calls) << "within the pause";
    api().sleep_for(ax::kAskAgainAfter / 2);
    desktop().set_faults(c.then);
    calls = desktop().application_calls();
    (void)guard.copy_attribute_value(app.get(), ax::attr::kTitle);
    (void)guard.copy_attribute_value(app.get(), ax::attr::kTitle);
    EXPECT_EQ(guard.stalled(), c.stalled_after);
    EXPECT_EQ(desktop().application_calls() - calls, c.calls_after);
    desktop().set_faults({});
  }
}

// A bounds placement writes up to twelve times; an application that stops
// answering under it costs one timeout and one call, not twelve.
TEST_F(StallTest, APlacementThatMeetsASilentApplicationCostsOneTimeout) {
  const auto app = api().create_application(kLivePid);
  const auto window = ax::find_window_for_title_ordinal(api(), app.get(), "1-Audio/Reverb", 0);
  ASSERT_TRUE(window);
  ax::StallGuard guard(api());
  desktop().set_faults({.hung = {kLivePid}});
  const auto calls = desktop().application_calls();
  const auto start = desktop().elapsed();
  EXPECT_FALSE(ax::apply_bounds_if_requested(guard, window.get(), 10, 40, 500, 300));
  EXPECT_EQ(desktop().application_calls() - calls, 1u);
  // The routine's own pauses: 35 ms after each size write, 45 ms between attempts.
  EXPECT_LE(desktop().elapsed() - start, ax::kMessagingTimeout + 4 * 35ms + 3 * 45ms);
}

}  // namespace
}  // namespace tessaframe::platform::testing
