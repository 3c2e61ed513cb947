/*
 * Tests of the Accessibility discovery layer, run against the simulated desktop on the fixture's
 * virtual clock. They cover the permission gate and its launch log, the filtering of running
 * applications, finding the music application by name or bundle, picking windows by title or
 * ordinal, choosing the main window, listing windows across applications and the attribute
 * helpers' treatment of values of the wrong kind. Most cases are tables run in a loop under
 * SCOPED_TRACE, and cases that need a fresh desktop build a local SimDesktop and reach it through
 * api_over. The fixture's tear-down checks references only on its own desktop, so tests using a
 * local desktop check outstanding_references on it themselves.
 */
#include "platform/ax/discovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "log/log.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace ax;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class AxDiscoveryTest : public AxTest {
 protected:
  // Keeps the lookup's order and gives nullopt for an untitled window, so a case can compare the
  // exact sequence of windows returned.
  std::vector<std::optional<std::string>> titles(const std::vector<ax::CfOwned>& windows) {
    std::vector<std::optional<std::string>> out;
    for (const auto& w : windows) out.push_back(title_of(w));
    return out;
  }
};

TEST_F(AxDiscoveryTest, PermissionMessageIsTheFixedText) {
  // Pins both the length and the opening of the message, so any change to its wording must also
  // change the 223 here.
  EXPECT_EQ(kAxPermissionMessage.size(), 223u);
  EXPECT_TRUE(kAxPermissionMessage.starts_with("accessibility permission not granted. "));
}

TEST_F(AxDiscoveryTest, PromptIsRequestedOnceEvenWhenTwoThreadsAskAtOnce) {
  // An untrusted desktop makes ensure_ax_permission fail and ask for the system prompt.
  desktop().set_trusted(false);
  // The fixture makes its interface on first use: make it here, so that the
  // two threads share one instead of racing to make two.
  ax::Api& shared = api();
  // Both threads wait on the latch and are released together, so their permission checks overlap.
  std::latch start(2);
  auto ask = [&] {
    start.arrive_and_wait();
    // Whichever thread claims the prompt, both get the same permission_denied error carrying the
    // fixed message.
    EXPECT_EQ(ensure_ax_permission(shared).error(),
              AxError::permission_denied(std::string(kAxPermissionMessage)));
  };
  std::thread a(ask);
  std::thread b(ask);
  a.join();
  b.join();
  // A later request after both threads have asked must not add a prompt, so the count stays at
  // one.
  request_ax_permission_prompt_once(api());
  EXPECT_EQ(desktop().prompt_requests(), 1u);
  EXPECT_TRUE(api().permission_prompt_claimed());
  // The claim belongs to one window-system session: another one asks again.
  sim::SimDesktop other;
  other.set_trusted(false);
  EXPECT_FALSE(ensure_ax_permission(other).has_value());
  EXPECT_EQ(other.prompt_requests(), 1u);
}

TEST_F(AxDiscoveryTest, TrustedGateNeitherFailsNorPrompts) {
  // The fixture's desktop is left trusted here, so the gate succeeds without asking for a prompt.
  EXPECT_TRUE(ensure_ax_permission(api()).has_value());
  EXPECT_EQ(desktop().prompt_requests(), 0u);
}

TEST_F(AxDiscoveryTest, LaunchCheckLogsTheOutcome) {
  struct Case {
    bool trusted;
    std::string_view level;
    std::string_view message;
    std::size_t prompts;
  };
  // The level is matched with its quotes, as it appears as a quoted string in the logged line.
  const Case cases[] = {
      {true, "\"INFO\"", "[ax] accessibility permission OK", 0},
      {false, "\"WARN\"",
       "[ax] accessibility permission not granted \u2014 system prompt requested at launch", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sim::SimDesktop desk;
    desk.set_trusted(c.trusted);
    std::vector<std::string> lines;
    // Capture is turned off before any ASSERT can leave the loop, so it never outlives this
    // iteration's lines vector.
    log::capture_stderr_for_testing(&lines);
    check_ax_permission_on_launch(api_over(desk));
    log::capture_stderr_for_testing(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(std::string(c.message)));
    EXPECT_THAT(lines[0], HasSubstr(std::string(c.level)));
    EXPECT_THAT(lines[0], HasSubstr("platform::macos::ax_plugin_window"));
    // Each case has its own desktop, so prompt counts do not add up across cases.
    EXPECT_EQ(desk.prompt_requests(), c.prompts);
    EXPECT_EQ(desk.outstanding_references(), 0u);
  }
}

TEST_F(AxDiscoveryTest, RunningApplicationsKeepsOnlyUserVisibleNamedProcesses) {
  // Dropped: the null workspace entry, activation policy 2, pid 0 and negative pids, a name of
  // only blanks (a space and a no-break space) and an absent name. Kept: policy 1, with the
  // invalid 0xFF byte turned into U+FFFD and the absent bundle id reported as "".
  desktop().add_null_workspace_entry();
  desktop().add_application(
      {.name = "Live", .bundle_id = "com.example.live", .pid = 10, .active = true});
  desktop().add_application({.name = "Daemon", .pid = 11, .activation_policy = 2});
  desktop().add_application({.name = "Zero", .pid = 0});
  desktop().add_application({.name = "Negative", .pid = -4});
  desktop().add_application({.name = " \u00A0", .pid = 12});
  desktop().add_application({.name = std::nullopt, .pid = 13});
  desktop().add_application({.name = "Menu \xFF", .pid = 14, .activation_policy = 1});
  EXPECT_THAT(running_applications(api()),
              ElementsAre(RunningApplication{"Live", "com.example.live", 10, true},
                          RunningApplication{"Menu \uFFFD", "", 14, false}));

  // An unavailable workspace yields an empty list rather than an error.
  desktop().set_workspace_unavailable(true);
  EXPECT_THAT(running_applications(api()), IsEmpty());
}

TEST_F(AxDiscoveryTest, FindLivePidMatchesNameOrBundle) {
  struct Case {
    std::string name;
    std::string bundle;
    bool matches;
  };
  // The candidate at pid 7 is added before the plain "Live" at pid 9, so 7 is expected whenever
  // the candidate matches at all, and 9 otherwise.
  const Case cases[] = {
      {"Live", "x", true},
      {"LIVE", "x", true},
      {"Ableton Live 12 Suite", "x", true},
      {"Studio", "com.ableton.live", true},
      {"Live Recorder", "x", false},  // neither "live" itself nor the maker's name
      {"Olive", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    desk.add_application({.name = "Notes", .bundle_id = "com.example.notes", .pid = 5});
    desk.add_application({.name = c.name, .bundle_id = c.bundle, .pid = 7});
    desk.add_application({.name = "Live", .bundle_id = "y", .pid = 9});
    EXPECT_EQ(find_live_pid(api_over(desk)), c.matches ? 7 : 9);
  }
  // The fixture's desktop has no applications at this point, so nothing is found.
  EXPECT_EQ(find_live_pid(api()), std::nullopt);
}

TEST_F(AxDiscoveryTest, AppElementByNameMatchesBothWaysFirstWins) {
  add_app("Max", 1);
  add_app("Ableton Live 12 Suite", 2);
  add_app("Notes", 3);
  // Notes is listed but its application element cannot be created, which gives the last case a
  // failure that is not a not_found.
  desktop().set_application_element_unavailable(3, true);
  struct Case {
    std::string_view name;
    std::expected<std::string, AxError> result;  // the chosen application's title
  };
  // The asked name is trimmed and compared without case in either direction (the asked name inside
  // the application's name, or the reverse), and the first application in order wins. The
  // not_found text keeps the name untrimmed, and the create failure uses the name as asked.
  const Case cases[] = {
      {"live", "Ableton Live 12 Suite"},
      {"  MAX  ", "Max"},
      {"max for live", "Max"},  // contains "max", and Max comes first
      {"", std::unexpected(AxError::failed("app_name is empty"))},
      {" \t", std::unexpected(AxError::failed("app_name is empty"))},
      {" Nope ", std::unexpected(AxError::not_found("application not found:  Nope "))},
      {"notes", std::unexpected(AxError::failed("failed to create AX application element for notes"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto element = app_element_by_name(api(), c.name);
    // Presence is compared first, so the value or error is read only from the side that exists.
    ASSERT_EQ(element.has_value(), c.result.has_value());
    if (element) {
      EXPECT_EQ(title_of(*element), *c.result);
    } else {
      EXPECT_EQ(element.error(), c.result.error());
    }
  }
}

// The music application's names take the process find_live_pid identifies;
// any other name takes an exact (case-folded) name before a containing one.
TEST_F(AxDiscoveryTest, AppElementByNameTakesLiveByIdentityAndExactNamesFirst) {
  // Olive and Deliveries both contain "live" and come before Studio, so the Live cases show that
  // the pick goes by Studio's bundle id and not by text.
  add_app("Olive", 1);
  add_app("Deliveries", 2);
  add_app("Notes Extra", 3);
  add_app("Notes", 4);
  desktop().add_application({.name = "Studio", .bundle_id = "com.ableton.live", .pid = 5});
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Live", "Studio"},
      {" live ", "Studio"},
      {"Ableton Live 12 Suite", "Studio"},
      {"NOTES", "Notes"},
      {"Extra", "Notes Extra"},
      {"olive", "Olive"},
  };
  for (const auto& [asked, chosen] : cases) {
    SCOPED_TRACE(asked);
    auto element = app_element_by_name(api(), asked);
    ASSERT_TRUE(element.has_value()) << element.error().text;
    EXPECT_EQ(title_of(*element), chosen);
  }
  // With no music application running, its name finds nothing rather than "Olive".
  sim::SimDesktop without;
  without.add_application({.name = "Olive", .bundle_id = "x", .pid = 1});
  EXPECT_EQ(app_element_by_name(api_over(without), "Live").error(),
            AxError::not_found("application not found: Live"));
}

TEST_F(AxDiscoveryTest, WindowsForTitlePrefersExactThenTrimmedCaseless) {
  add_app("Live", kLivePid);
  // Windows are told apart by their x positions, 1 to 4, in the order they are added.
  add_window(kLivePid, "Reverb", {1, 0});
  add_window(kLivePid, std::nullopt, {2, 0});
  add_window(kLivePid, " reverb ", {3, 0});
  add_window(kLivePid, "Other", {4, 0});
  // The application element is held in a CfOwned, which releases it at the end of the test, so the
  // tear-down's reference count can reach zero.
  ax::CfOwned app = api().create_application(kLivePid);
  struct Case {
    std::string_view title;
    std::vector<std::optional<std::string>> expected;
  };
  // An exact title returns only itself. Failing that, both sides are trimmed and compared without
  // case. A blank or empty title, or one with no match, returns nothing, and the untitled window
  // never matches.
  const Case cases[] = {
      {"Reverb", {"Reverb"}},
      {"REVERB", {"Reverb", " reverb "}},
      {" reverb ", {" reverb "}},
      {"  reverb", {"Reverb", " reverb "}},
      {"   ", {}},
      {"", {}},
      {"Missing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(titles(windows_for_title(api(), app.get(), c.title)), c.expected);
  }
}

TEST_F(AxDiscoveryTest, FindWindowForTitleSteps) {
  add_app("Live", kLivePid);
  // Mixer and Reverb share the default position 10,20, so only the empty-titled window at 2,2 is
  // identified by its position alone.
  add_window(kLivePid, "Mixer");
  add_window(kLivePid, std::nullopt, {1, 1});
  add_window(kLivePid, "", {2, 2});
  add_window(kLivePid, "Reverb");
  ax::CfOwned app = api().create_application(kLivePid);
  struct Case {
    std::string_view title;
    std::optional<ax::Point> found_at;  // absent: nothing found
  };
  // "Untitled" stands for the empty title, but only in that exact case: "untitled" finds nothing.
  const Case cases[] = {
      {"Untitled", ax::Point{2, 2}},  // the empty title, not the window without one
      {"untitled", std::nullopt},    {"", ax::Point{2, 2}},      // an exact match comes first
      {"REVERB", ax::Point{10, 20}}, {" Reverb", std::nullopt},  // no trimming in the caseless step
      {"Mixer", ax::Point{10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ax::CfOwned w = find_window_for_title(api(), app.get(), c.title);
    EXPECT_EQ(position_of(api(), w.get()), c.found_at);
  }

  // Without an empty-titled window, neither "" nor "Untitled" finds anything.
  add_app("Notes", kNotesPid);
  // Notes has only an untitled window, so neither the empty title nor "Untitled" has a window to
  // map to.
  add_window(kNotesPid, std::nullopt);
  ax::CfOwned notes = api().create_application(kNotesPid);
  EXPECT_FALSE(find_window_for_title(api(), notes.get(), ""));
  EXPECT_FALSE(find_window_for_title(api(), notes.get(), "Untitled"));
}

TEST_F(AxDiscoveryTest, OrdinalCountsAmongSameTitledWindows) {
  add_app("Live", kLivePid);
  add_window(kLivePid, "2-Keys/Chorus", {1, 0});
  add_window(kLivePid, "Other", {2, 0});
  add_window(kLivePid, "2-Keys/Chorus", {3, 0});
  ax::CfOwned app = api().create_application(kLivePid);
  // Ordinal 1 is the second "2-Keys/Chorus" window, at 3,0: the count starts at zero, and "Other"
  // is not counted.
  EXPECT_EQ(
      position_of(api(), find_window_for_title_ordinal(api(), app.get(), "2-Keys/Chorus", 1).get()),
      (ax::Point{3, 0}));
  // There are only two same-titled windows, so ordinal 2 finds none.
  EXPECT_FALSE(find_window_for_title_ordinal(api(), app.get(), "2-Keys/Chorus", 2));
}

TEST_F(AxDiscoveryTest, ChooseMainLiveWindow) {
  struct Win {
    std::optional<std::string> title;
    ax::Size size;
    bool main = false;          // the application's "AXMainWindow"
    bool device_chain = false;  // holds a device's wrench
  };
  struct Case {
    std::string_view name;
    std::vector<Win> windows;
    // An absent inner value means the chosen window is untitled.
    std::optional<std::optional<std::string>> expected;  // outer absent: no window
  };
  // Titles such as "1-Audio/Reverb" are treated as plug-in windows. They are skipped unless
  // nothing else is left, and then the first is taken. Among the other candidates the largest area
  // wins, ties go to the first, and a negative width counts as a zero area. The window holding a
  // device chain beats both the main window and a larger one, even when its title has a slash.
  const Case cases[] = {
      {"largest plug-in window is skipped; first of equal areas wins",
       {{"1-Audio/Reverb", {2000, 2000}}, {"Live Set", {1200, 800}}, {"Other", {1200, 800}}},
       std::optional<std::string>("Live Set")},
      {"only plug-in windows: the first",
       {{"1-Audio/Reverb", {100, 100}}, {"2-Keys/Chorus", {900, 900}}},
       std::optional<std::string>("1-Audio/Reverb")},
      {"an untitled window is a candidate",
       {{"1-Audio/Reverb", {900, 900}}, {std::nullopt, {10, 10}}},
       std::optional<std::string>()},
      {"a zero-area candidate still beats no candidate",
       {{"1-Audio/Reverb", {900, 900}}, {"Flat", {-5, 100}}},
       std::optional<std::string>("Flat")},
      {"no windows", {}, std::nullopt},
      // The device chain is where the wrenches are, whatever the sizes and titles.
      {"the application's own main window",
       {{"Other", {1440, 875}}, {"Live Set", {1200, 800}, true}},
       std::optional<std::string>("Live Set")},
      {"two large windows, the device chain in the smaller",
       {{"Arrangement", {1440, 875}}, {"Session", {1400, 875}, false, true}},
       std::optional<std::string>("Session")},
      {"a plug-in window is main: the window with wrenches",
       {{"1-Audio/Reverb", {480, 320}, true},
        {"Other", {1440, 875}},
        {"Live Set", {1200, 800}, false, true}},
       std::optional<std::string>("Live Set")},
      {"a set whose name has a slash",
       {{"AC/DC Covers", {1200, 800}, true, true}, {"Other", {300, 200}}},
       std::optional<std::string>("AC/DC Covers")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    desk.add_application({.name = "Live", .pid = kLivePid});
    for (const Win& w : c.windows) {
      const NodeId window =
          desk.add_window(kLivePid, {.title = w.title, .size = w.size, .main = w.main});
      if (w.device_chain) {
        // The plug-in device placed on the chain is the wrench that marks this window as the
        // device chain.
        desk.add_plugin_device(desk.add_device_chain(window), {.window_title = "1-Audio/Reverb"});
      }
    }
    {
      ax::Api& over = api_over(desk);
      ax::CfOwned app = over.create_application(kLivePid);
      ax::CfOwned main = choose_main_live_window(over, app.get());
      ASSERT_EQ(static_cast<bool>(main), c.expected.has_value());
      if (main) {
        EXPECT_EQ(attribute_string(over, main.get(), ax::attr::kTitle), *c.expected);
      }
    }
    EXPECT_EQ(desk.outstanding_references(), 0u);
  }
}

TEST_F(AxDiscoveryTest, ListWindowsNativeReportsEveryApplication) {
  add_app("Live", kLivePid, true);
  const NodeId main = add_window(kLivePid, "Demo Set", {0, 25}, {1440, 875});
  desktop().add_window(
      kLivePid,
      {.title = "1-Audio/Reverb", .position = {5.5, 6}, .size = {480, 320}, .minimized = true});
  const NodeId odd = add_window(kLivePid, std::nullopt, {1, 2}, {3, 4});
  // This window's minimized state and geometry cannot be read, so it is listed with zero geometry
  // and an empty title in place of the absent one.
  desktop().set_window_quirks(odd, {.minimized_unreadable = true, .geometry_unreadable = true});
  // The Daemon (policy 2) is left out. Broken's element cannot be created, so its window is
  // skipped without failing the whole listing.
  desktop().add_application({.name = "Daemon", .pid = 300, .activation_policy = 2});
  add_app("Broken", 400);
  add_window(400, "Hidden");
  desktop().set_application_element_unavailable(400, true);
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "Shopping list", {200, 120}, {500, 400});
  add_window(kNotesPid, "Second", {1, 1}, {2, 2});
  (void)main;

  const auto listed = list_windows_native(api());
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  using platform::ax::AxWindowInfo;
  // The listing goes application by application, each in the order its windows were added. Only
  // the minimized Reverb window has false in the first flag, and only Demo Set has true in the
  // second.
  EXPECT_THAT(*listed,
              ElementsAre(AxWindowInfo{"Live", "Demo Set", 0, 25, 1440, 875, true, true},
                          AxWindowInfo{"Live", "1-Audio/Reverb", 5.5, 6, 480, 320, false, false},
                          AxWindowInfo{"Live", "", 0, 0, 0, 0, true, false},
                          AxWindowInfo{"Notes", "Shopping list", 200, 120, 500, 400, true, false},
                          AxWindowInfo{"Notes", "Second", 1, 1, 2, 2, true, false}));
}

// The helper's status item makes it a user-visible application too. Its main
// thread may be the one waiting for a listing (the export runs there): asked
// over Accessibility it would answer only after the timeout.
TEST_F(AxDiscoveryTest, TheHelpersOwnProcessIsLeftOut) {
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "Shopping list");
  // This fault puts the helper's own process into the workspace list, and each of the three
  // lookups below must leave it out.
  desktop().set_faults({.own_process_listed = true});
  EXPECT_THAT(running_applications(api()),
              ElementsAre(RunningApplication{"Notes", "com.example.200", kNotesPid, false}));
  const auto listed = list_windows_native(api());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].app_name, "Notes");
  // With the clock virtual, any wait for a timeout would show up as elapsed time. Zero means
  // nothing was asked of the helper.
  EXPECT_EQ(elapsed_ms(), 0ms) << "nothing waited for the helper itself";
  EXPECT_EQ(app_element_by_name(api(), "Tessaframe Helper").error(),
            AxError::not_found("application not found: Tessaframe Helper"));
}

TEST_F(AxDiscoveryTest, AttributeHelpersTreatWrongKindsAsAbsent) {
  add_app("Notes", kNotesPid);
  const NodeId window = add_window(kNotesPid, "A");
  const NodeId control = desktop().add_control(
      window, {.role = "AXStaticText", .value = std::string("v"), .position = ax::Point{1, 2}});
  ax::CfOwned app = api().create_application(kNotesPid);
  ax::CfOwned w = find_window_for_title(api(), app.get(), "A");
  auto children = attribute_ax_elements(api(), w.get(), ax::attr::kChildren);
  // The window gets a close button of its own, ahead of the added control.
  ASSERT_EQ(children.size(), 2u);  // close button, then the control
  const ax::Ref text = children[1].get();
  (void)control;

  // The position is not a string, so it reads as absent rather than as an error.
  EXPECT_EQ(attribute_string(api(), w.get(), ax::attr::kPosition), std::nullopt);
  EXPECT_EQ(attribute_string(api(), text, ax::attr::kValue), "v");
  EXPECT_EQ(attribute_string(api(), text, ax::attr::kHelp), std::nullopt);
  // The title is a string, not an element, so no element is returned.
  EXPECT_FALSE(attribute_ax_element(api(), w.get(), ax::attr::kTitle));
  EXPECT_TRUE(attribute_ax_element(api(), w.get(), ax::attr::kCloseButton));
  // The close button is a single element, not an array, so the list form reads it as empty.
  EXPECT_THAT(attribute_ax_elements(api(), w.get(), ax::attr::kCloseButton), IsEmpty());
  EXPECT_THAT(attribute_ax_elements(api(), w.get(), ax::attr::kTitle), IsEmpty());
  // The static text yields no boolean, while the window yields false.
  EXPECT_EQ(attribute_bool(api(), text), std::nullopt);
  EXPECT_EQ(attribute_bool(api(), w.get()), false);
  EXPECT_EQ(position_of(api(), text), (ax::Point{1, 2}));
  // The control was given a position but no size, so only its position reads.
  EXPECT_EQ(size_of(api(), text), std::nullopt);
  // A null element gives nullopt rather than failing.
  EXPECT_EQ(attribute_string(api(), nullptr, ax::attr::kTitle), std::nullopt);
}

}  // namespace
}  // namespace tessaframe::platform::testing
