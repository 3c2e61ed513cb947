// Finding, reading and driving device wrenches on the simulated desktop.
#include "platform/ax/wrench.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace std::chrono_literals;
using ax::WrenchStateRequest;
using ax::WrenchStateResult;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test starts with Live's main window and one empty device chain. Devices and controls are
// added into that chain, so wrench indexes follow the order and positions set in each test.
class WrenchTest : public AxTest {
 protected:
  // Live with its main window and an empty device chain.
  void SetUp() override {
    AxTest::SetUp();
    main_ = add_live_with_main();
    chain_ = desktop().add_device_chain(main_);
  }

  // Each device brings one wrench. The tests use the returned device id as that wrench's index,
  // which holds while devices are the only wrenches in the chain and are added in order.
  sim::DeviceId add_device(sim::DeviceSpec spec) { return desktop().add_plugin_device(chain_, spec); }

  // Takes a fresh application element on each call and picks Live's main window from it; the
  // returned CfOwned owns that reference.
  ax::CfOwned main_window() {
    auto app = api().create_application(kLivePid);
    return ax::choose_main_live_window(api(), app.get());
  }

  // Adds a 16 by 16 check box directly to the chain with value 0. With the default description it
  // counts as a wrench, and a nullopt position leaves it unplaced.
  NodeId checkbox(std::optional<ax::Point> at, std::string title,
                  std::string description = "Show plug-in window") {
    return desktop().add_control(chain_, {.role = std::string(ax::role::kCheckBox),
                                          .title = std::move(title),
                                          .description = std::move(description),
                                          .value = std::int64_t{0},
                                          .position = at,
                                          .size = ax::Size{16, 16}});
  }

  // Any value other than the integer 0 counts as on, including booleans and text.
  bool wrench_on(sim::DeviceId device) {
    return desktop().control_value(desktop().wrench_of(device)) != sim::ControlValue{std::int64_t{0}};
  }

  // Uses the fixture's default recognition, so only built-in phrases and identifiers name a
  // wrench.
  ax::AxResult<WrenchStateResult> query(const WrenchStateRequest& request) {
    return ax::query_or_enforce_wrench_state(api(), request, recognition_);
  }

  NodeId main_ = 0;
  NodeId chain_ = 0;
  ax::WrenchRecognition recognition_;
};

// is_wrench_control requires the role to be exactly AXCheckBox or AXButton, so AXCheckBoxes fails.
// It also requires a wrench phrase in the title, description, help or a text value (in any case,
// with or without the hyphen, as in PLUGIN WINDOW) or an identifier that names one.
TEST_F(WrenchTest, WhatCountsAsAWrench) {
  struct Case {
    std::string role;
    std::optional<std::string> title, description, help;
    sim::ControlValue value;
    bool wrench;
    std::optional<std::string> identifier{};
  };
  // The last field has a default, so rows without an identifier may leave it out.
  const Case cases[] = {
      {"AXCheckBox", {}, "Show Plug-in Window", {}, {}, true},
      {"AXButton", {}, {}, "Open the PLUGIN WINDOW", {}, true},
      {"AXCheckBox", {}, {}, {}, std::string("plug-in window"), true},
      {"AXCheckBox", "Mute", "Track activator", {}, std::int64_t{1}, false},
      {"AXGroup", {}, "Show plug-in window", {}, {}, false},
      {"AXCheckBoxes", {}, "Show plug-in window", {}, {}, false},
      // Texts in another language: the identifier, which is not localized, decides.
      {"AXCheckBox", {}, "Plug-In-Fenster anzeigen", {}, {}, true, "ShowPlugInWindowToggle"},
      {"AXCheckBox", {}, "Plug-In-Fenster anzeigen", {}, {}, true, "device.plugin_window"},
      {"AXCheckBox", {}, "Plug-In-Fenster anzeigen", {}, {}, false, "DeviceActivator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + c.description.value_or("") + c.help.value_or("") + " " +
                 c.identifier.value_or(""));
    const NodeId node = desktop().add_control(chain_, {.role = c.role,
                                                       .title = c.title,
                                                       .description = c.description,
                                                       .help = c.help,
                                                       .identifier = c.identifier,
                                                       .value = c.value});
    std::vector<ax::CfOwned> found;
    auto app = api().create_application(kLivePid);
    // The control is the chain's last child.
    auto main = ax::choose_main_live_window(api(), app.get());
    // Each iteration appends one more control, so the newest one is reached through the last child
    // of the main window and then the last child of the chain.
    auto chain = ax::attribute_ax_elements(api(), main.get(), ax::attr::kChildren).back();
    auto control = ax::attribute_ax_elements(api(), chain.get(), ax::attr::kChildren).back();
    // node is not needed for the check itself, which reads the control back through the AX API.
    EXPECT_EQ(ax::is_wrench_control(api(), control.get()), c.wrench);
    (void)node;
  }
}

// Wrench check boxes are ordered by x, then by y when x is equal, with unplaced ones after all
// placed ones. The "Device on" box and the button are never counted, even though they sit further
// left.
TEST_F(WrenchTest, NthCheckBoxCountsLeftToRightWithUnplacedOnesLast) {
  checkbox(ax::Point{300, 800}, "at 300");
  checkbox(std::nullopt, "unplaced");
  checkbox(ax::Point{100, 800}, "at 100");
  checkbox(ax::Point{200, 800}, "first at 200");
  checkbox(ax::Point{200, 810}, "second at 200");
  checkbox(ax::Point{50, 800}, "not a wrench", "Device on");
  desktop().add_control(chain_, {.role = std::string(ax::role::kButton),
                                 .description = "Show plug-in window",
                                 .position = ax::Point{10, 800}});
  const std::vector<std::optional<std::string>> expected = {
      "at 100", "first at 200", "second at 200", "at 300", "unplaced", std::nullopt};
  const ax::CfOwned main = main_window();
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(n);
    // At n = 5, past the five wrench boxes, the result holds no element and compares equal to
    // nullopt.
    const ax::CfOwned found = ax::find_nth_wrench_checkbox(api(), main.get(), n).wrench;
    EXPECT_EQ(found ? title_of(found) : std::nullopt, expected[n]);
  }
}

// Box n counts every wrench from the left: a read that failed may hide a box
// or put it out of place, and box n would be another device's. An answer that
// the attribute has no value is an answer, and so is "unsupported" for texts
// and children, which not every element has.
TEST_F(WrenchTest, AFailedReadLeavesTheCountInDoubt) {
  // Each case places one fault on the named element and attribute before box 0 is searched for.
  const NodeId left = checkbox(ax::Point{100, 800}, "left");
  const NodeId right = checkbox(ax::Point{200, 800}, "right");
  struct Case {
    std::string name;
    NodeId element;
    std::string attribute;
    ax::Error error;
    std::optional<std::string> first;  // box 0; absent: in doubt
  };
  const Case cases[] = {
      {"a position that failed", left, "AXPosition", ax::kErrorFailure, std::nullopt},
      {"a position not answered in time", left, "AXPosition", ax::kErrorCannotComplete,
       std::nullopt},
      {"an unsupported position", left, "AXPosition", ax::kErrorAttributeUnsupported,
       std::nullopt},
      {"a role that failed", left, "AXRole", ax::kErrorFailure, std::nullopt},
      {"the chain's children that failed", chain_, "AXChildren", ax::kErrorFailure, std::nullopt},
      {"a position with no value", left, "AXPosition", ax::kErrorNoValue, "right"},
      {"an unsupported help text", left, "AXHelp", ax::kErrorAttributeUnsupported, "left"},
  };
  const ax::CfOwned main = main_window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop().set_faults({.calls = {{.element = c.element, .name = c.attribute, .error = c.error}}});
    const ax::NthWrench nth = ax::find_nth_wrench_checkbox(api(), main.get(), 0);
    // in_doubt is set exactly when no first box is expected. A NoValue position makes left
    // unplaced, so right becomes box 0. An unsupported help text does not disturb the order.
    EXPECT_EQ(nth.in_doubt, !c.first.has_value());
    EXPECT_EQ(nth.wrench ? title_of(nth.wrench) : std::nullopt, c.first);
    if (!c.first) {
      // In the request, the fields are the wrench position, the key, the leaf index and the wanted
      // state. While the count is in doubt, the query fails with wrench_count_in_doubt and presses
      // neither box.
      EXPECT_EQ(query({0, "k", 0, true}),
                std::unexpected(ax::AxError::failed("wrench_count_in_doubt key=k wrench_idx=0")));
      EXPECT_EQ(desktop().press_count(left) + desktop().press_count(right), 0u);
    }
  }
}

// Integers and whole doubles read as on when not zero, and a fraction fails. Trimmed text " 1 "
// reads on, while "0" and "true" read off. Booleans map directly, and a missing value or one of
// another kind fails as not readable.
TEST_F(WrenchTest, ReadsNumbersAndTextsAndNamesWhatIsUnreadable) {
  const sim::DeviceId device = add_device({.window_title = "1-Audio/Reverb"});
  struct Case {
    std::string name;
    sim::ControlValue value;
    ax::AxResult<bool> expected;
  };
  const auto fail = [](const char* text) { return std::unexpected(ax::AxError::failed(text)); };
  // A table of values with their expected readings, driven through the one device's wrench.
  const Case cases[] = {
      {"one", std::int64_t{1}, true},
      {"zero", std::int64_t{0}, false},
      {"whole double", 2.0, true},
      {"fraction", 0.5, fail("wrench AXValue CFNumber unreadable")},
      {"padded text one", std::string(" 1 "), true},
      {"text zero", std::string("0"), false},
      {"text true", std::string("true"), false},
      // What a check box's value is documented to be.
      {"boolean true", true, true},
      {"boolean false", false, false},
      {"missing", std::monostate{}, fail("wrench AXValue not readable")},
      {"other kind", sim::OpaqueValue{}, fail("wrench AXValue not readable")},
  };
  const ax::CfOwned main = main_window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop().set_control_value(desktop().wrench_of(device), c.value);
    const ax::CfOwned wrench = ax::find_nth_wrench_checkbox(api(), main.get(), 0).wrench;
    ASSERT_TRUE(wrench);
    EXPECT_EQ(ax::read_wrench_open_state(api(), wrench.get()), c.expected);
  }
}

// ensure_wrench_state reads the state, presses when it differs, and reads again 350 ms later. If
// the press is still not confirmed and a second press is allowed, it presses again and reads at
// 900 ms in all. The result is action, presses, final state and confirmed.
TEST_F(WrenchTest, EnsurePressesUntilConfirmedWithOneRetry) {
  struct Case {
    std::string name;
    sim::DeviceSpec spec;
    bool stuck;
    bool wanted;
    int max_presses;
    WrenchStateResult expected;
    std::size_t presses;
    std::chrono::milliseconds elapsed;
  };
  // elapsed is measured on the simulated clock, so the times are exact, for example 350 ms for one
  // press and 900 ms with the retry.
  const Case cases[] = {
      {"already as wanted", {.open = true}, false, true, 2, {"noop", 0, true, true}, 0, 0ms},
      {"one press", {}, false, true, 2, {"press", 1, true, true}, 1, 350ms},
      {"closing", {.open = true}, false, false, 2, {"press", 1, false, true}, 1, 350ms},
      {"stuck, retry", {}, true, true, 2, {"press_retry", 2, false, false}, 2, 900ms},
      {"stuck, one press allowed", {}, true, true, 1, {"press", 1, false, false}, 1, 350ms},
      // A state that cannot be read is never pressed blind.
      {"unreadable",
       {.value_form = sim::WrenchValueForm::Unreadable},
       false,
       true,
       2,
       {"noop", 0, false, false},
       0,
       0ms},
      {"boolean values, opening", {.value_form = sim::WrenchValueForm::Boolean}, false, true, 2,
       {"press", 1, true, true}, 1, 350ms},
      {"boolean values, closing", {.open = true, .value_form = sim::WrenchValueForm::Boolean},
       false, false, 2, {"press", 1, false, true}, 1, 350ms},
      {"text values", {.value_form = sim::WrenchValueForm::Text}, false, true, 2,
       {"press", 1, true, true}, 1, 350ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceSpec spec = c.spec;
    // Each case adds a new device with its own title, so its id is the index of its wrench.
    spec.window_title = "1-Audio/" + c.name;
    const sim::DeviceId device = add_device(spec);
    desktop().set_press_stuck(desktop().wrench_of(device), c.stuck);
    const ax::CfOwned main = main_window();
    const ax::CfOwned wrench = ax::find_nth_wrench_checkbox(api(), main.get(), device).wrench;
    ASSERT_TRUE(wrench);
    const auto before = elapsed_ms();
    // The number of recorded presses must match the attempts reported in the result.
    EXPECT_EQ(ax::ensure_wrench_state(api(), wrench.get(), c.wanted, c.max_presses), c.expected);
    EXPECT_EQ(desktop().press_count(desktop().wrench_of(device)), c.presses);
    EXPECT_EQ(elapsed_ms() - before, c.elapsed);
  }
}

// A given position is used for the request. The position 9999 falls back to the leaf index, while
// 9998 is taken literally and fails as not found. A nullopt wanted state only reads the state and
// never presses.
TEST_F(WrenchTest, QueryOrEnforceFindsTheWrenchAndReportsWhatHappened) {
  add_device({.window_title = "1-Audio/Reverb", .open = true});
  add_device({.window_title = "1-Audio/Delay"});
  const sim::DeviceId unreadable =
      add_device({.window_title = "2-Keys/Chorus", .value_form = sim::WrenchValueForm::Unreadable});
  struct Case {
    std::string name;
    WrenchStateRequest request;
    ax::AxResult<WrenchStateResult> expected;
    std::vector<std::size_t> presses;  // per device
  };
  // State carries over between rows: the "9999" row closes device 0, which was opened by its spec,
  // while "position preferred" opens device 1.
  const Case cases[] = {
      {"query never presses", {std::nullopt, "k", 0, std::nullopt}, WrenchStateResult{"noop", 0, true, true}, {0, 0, 0}},
      {"position preferred", {1, "k", 0, true}, WrenchStateResult{"press", 1, true, true}, {0, 1, 0}},
      {"9999 means the leaf index", {9999, "k", 0, false}, WrenchStateResult{"press", 1, false, true}, {1, 0, 0}},
      {"9998 is a position", {9998, "k", 0, std::nullopt},
       std::unexpected(ax::AxError::not_found("wrench_not_found key=k wrench_idx=9998 leaf_idx=0")), {0, 0, 0}},
      {"unreadable state fails before any press", {std::nullopt, "k", 2, true},
       std::unexpected(ax::AxError::failed("wrench AXValue not readable")), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> before;
    // Press counts are taken before each case because presses from earlier cases remain, so only
    // the difference is compared.
    for (sim::DeviceId d = 0; d < 3; ++d) before.push_back(desktop().press_count(desktop().wrench_of(d)));
    EXPECT_EQ(query(c.request), c.expected);
    for (sim::DeviceId d = 0; d < 3; ++d) {
      EXPECT_EQ(desktop().press_count(desktop().wrench_of(d)) - before[d], c.presses[d]) << d;
    }
  }
  (void)unreadable;
}

// Live in another UI language: its wrench texts name no built-in phrase.
// The identifier, or the language's phrase in the phrase file, finds the
// wrench; without either the command says so instead of "not found".
TEST_F(WrenchTest, WrenchTextsInAnotherLanguage) {
  struct Case {
    std::string name;
    std::optional<std::string> identifier;
    std::optional<std::string> phrase_file;
    ax::AxResult<WrenchStateResult> expected;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt,
       std::unexpected(ax::AxError::failed("wrench_text_unrecognized key=k wrench_idx=1"))},
      {"an identifier that names it", "ShowPluginWindow", std::nullopt,
       WrenchStateResult{"press", 1, true, true}},
      {"the phrase in the file", std::nullopt, "Plug-in-Fenster\n",
       WrenchStateResult{"press", 1, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new virtual-clock desktop and a second SetUp give each case an empty Live with a new
    // chain, so devices from the previous case do not shift the indexes.
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    SetUp();
    const TempFile file("tf_wrench_phrases");
    if (c.phrase_file) file.write(*c.phrase_file);
    // Each case has its own recognition over its own temporary phrase file.
    ax::WrenchRecognition recognition(file.path());
    std::vector<sim::DeviceId> devices;
    for (const char* title : {"1-Audio/Reverb", "1-Audio/Delay"}) {
      devices.push_back(add_device({.window_title = title,
                                    .wrench_description = "Plug-In-Fenster anzeigen",
                                    .wrench_identifier = c.identifier}));
    }
    // The phrase "Plug-in-Fenster" matches "Plug-In-Fenster anzeigen" ignoring case. With neither
    // the phrase nor the identifier, the error is wrench_text_unrecognized instead of not found,
    // and nothing is pressed.
    EXPECT_EQ(ax::query_or_enforce_wrench_state(api(), {1, "k", 0, true}, recognition), c.expected);
    EXPECT_EQ(desktop().press_count(desktop().wrench_of(devices[0])), 0u);
    EXPECT_EQ(desktop().press_count(desktop().wrench_of(devices[1])), c.expected ? 1u : 0u);
  }
}

// What support needs to add the phrase: the distinct texts of the first
// check boxes, cut to a readable length, once per run.
TEST_F(WrenchTest, UnrecognizedCheckBoxTextsAreLoggedOncePerRun) {
  // é is two bytes in UTF-8, so the text is 200 bytes. The log cuts it to 80 scalars, which is 160
  // bytes, and never splits a character.
  std::string accents;  // 100 characters of two bytes each
  for (int i = 0; i < 100; ++i) accents += "\u00e9";
  desktop().add_control(chain_, {.role = std::string(ax::role::kCheckBox),
                                 .title = "Spur aktivieren",
                                 .description = "Spur aktivieren"});
  desktop().add_control(chain_, {.role = std::string(ax::role::kCheckBox), .help = accents});
  for (int i = 1; i <= 8; ++i) {
    desktop().add_control(
        chain_, {.role = std::string(ax::role::kCheckBox), .title = "Solo " + std::to_string(i)});
  }
  std::vector<std::string> lines;
  log::capture_stderr_for_testing(&lines);
  // Two failing queries in one run, to show that the diagnostic is written once.
  const auto first = query({std::nullopt, "k", 0, true});
  const auto second = query({std::nullopt, "k", 0, true});
  log::capture_stderr_for_testing(nullptr);
  const auto unrecognized =
      std::unexpected(ax::AxError::failed("wrench_text_unrecognized key=k wrench_idx=0"));
  EXPECT_EQ(first, unrecognized);
  EXPECT_EQ(second, unrecognized);
  std::vector<std::string> diag;
  for (const auto& l : lines) {
    if (l.find("[ax_wrench_diag] no check box") != std::string::npos) diag.push_back(l);
  }
  ASSERT_EQ(diag.size(), 1u);
  // The title and description "Spur aktivieren" appear once, followed by the help cut to 80
  // scalars and then Solo 1 to 6. That makes eight texts, while checkboxes= counts all ten boxes.
  // The quotes are escaped because the line is JSON.
  std::string expected_texts =
      R"(texts=\"Spur aktivieren\", \")" + std::string(util::first_scalars(accents, 80)) + R"(\")";
  for (int i = 1; i <= 6; ++i) expected_texts += R"(, \"Solo )" + std::to_string(i) + R"(\")";
  EXPECT_THAT(diag[0], HasSubstr("checkboxes=10 " + expected_texts + " phrase_file="));
  EXPECT_THAT(diag[0], Not(HasSubstr("Solo 7")));
}

// Booleans are logged as 1 and 0, as in desired=1 current=0 confirmed=1.
TEST_F(WrenchTest, EnforcementLogsItsOutcomeWithBitsForBooleans) {
  add_device({.window_title = "1-Audio/Reverb"});
  std::vector<std::string> lines;
  log::capture_stderr_for_testing(&lines);
  const auto result = query({std::nullopt, "dev-7", 0, true});
  log::capture_stderr_for_testing(nullptr);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("[ax_wrench] enforce key=dev-7 leaf_idx=0 desired=1 current=0 "
                                  "action=press confirmed=1 attempts=1"));
  EXPECT_THAT(lines[0], HasSubstr("\"INFO\""));
}

// Each case builds its own SimDesktop that lacks one thing the search needs. Every failure must
// still release all references it took.
TEST(WrenchEnvironmentTest, FailsWhenTheEnvironmentIsUnusable) {
  struct Case {
    std::string name;
    std::function<void(sim::SimDesktop&)> build;
    ax::AxError expected;
  };
  const auto live = [](sim::SimDesktop& d) {
    d.add_application({.name = "Live", .pid = kLivePid, .active = true});
  };
  const Case cases[] = {
      {"not trusted",
       [&](sim::SimDesktop& d) {
         live(d);
         d.set_trusted(false);
       },
       ax::AxError::permission_denied(std::string(ax::kAxPermissionMessage))},
      {"no Live", [](sim::SimDesktop&) {}, ax::AxError::not_found("live_process_not_found")},
      {"no application element",
       [&](sim::SimDesktop& d) {
         live(d);
         d.set_application_element_unavailable(kLivePid, true);
       },
       ax::AxError::failed("failed to create AX application element for Live")},
      {"no main window and no focus", live,
       ax::AxError::not_found("wrench_not_found key=dev-1 wrench_idx=4 leaf_idx=4")},
  };
  // The position 9999 falls back to leaf 4, which is why the not-found message reports
  // wrench_idx=4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    c.build(desk);
    ax::WrenchRecognition recognition;
    EXPECT_EQ(ax::query_or_enforce_wrench_state(desk, {9999, "dev-1", 4, true}, recognition),
              std::unexpected(c.expected));
    // The count is zero only when every element reference handed out was released, including on
    // the error paths.
    EXPECT_EQ(desk.outstanding_references(), 0u) << desk.describe_outstanding();
  }
}

TEST_F(WrenchTest, TheSearchNearTheFocusPrefersTheNearestWrench) {
  const sim::DeviceId a = add_device({.window_title = "1-Audio/Reverb"});
  const sim::DeviceId b = add_device({.window_title = "1-Audio/Delay"});
  const sim::DeviceId c = add_device({.window_title = "1-Audio/Echo"});
  // Focus on the chain itself: every wrench is a candidate, nearest the chain's
  // centre first (the chain is wide; device c is the rightmost).
  desktop().set_focused_element(kLivePid, chain_);
  auto app = api().create_application(kLivePid);
  ax::CfOwned near = ax::find_wrench_near_focused(api(), app.get());
  ASSERT_TRUE(near);
  const ax::CfOwned main = main_window();
  // Copies of one element are different references through the native code.
  EXPECT_TRUE(api().equal(near.get(), ax::find_nth_wrench_checkbox(api(), main.get(), c).wrench.get()));
  // Focus inside device a: its own wrench is found before the chain is searched.
  desktop().set_focused_element(kLivePid, desktop().wrench_of(a));
  near = ax::find_wrench_near_focused(api(), app.get());
  EXPECT_TRUE(api().equal(near.get(), ax::find_nth_wrench_checkbox(api(), main.get(), a).wrench.get()));
  // No focused element: nothing.
  desktop().set_focused_element(kLivePid, 0);
  EXPECT_FALSE(ax::find_wrench_near_focused(api(), app.get()));
  // With no focus, the clicking variant also returns false.
  EXPECT_FALSE(ax::click_wrench_near_focused_context(api(), app.get()));
  (void)b;
}

// The click returns true as soon as some candidate accepts a press.
TEST_F(WrenchTest, ClickingNearTheFocusTakesButtonsAndSkipsRefusedPresses) {
  const sim::DeviceId refusing =
      add_device({.window_title = "1-Audio/Reverb", .wrench_press_error = ax::kErrorFailure});
  const sim::DeviceId button = add_device({.window_title = "1-Audio/Delay", .wrench_is_button = true});
  desktop().set_focused_element(kLivePid, desktop().wrench_of(refusing));
  auto app = api().create_application(kLivePid);
  // Only check boxes are found; the refusing one is the nearest.
  EXPECT_TRUE(ax::find_wrench_near_focused(api(), app.get()));
  // Its press fails at every level (itself, its group, the chain), and at the
  // chain the next candidate, the button, takes the press.
  EXPECT_TRUE(ax::click_wrench_near_focused_context(api(), app.get()));
  // Three presses counted on the refusing wrench: it is tried once at each of the three levels.
  EXPECT_EQ(desktop().press_count(desktop().wrench_of(refusing)), 3u);
  // The button is pressed once and ends in the on state.
  EXPECT_EQ(desktop().press_count(desktop().wrench_of(button)), 1u);
  EXPECT_TRUE(wrench_on(button));
}

// kAXErrorCannotComplete answers a press the application was too busy to
// confirm, and may still carry out: nothing presses again (which would undo
// it) or presses another wrench (which would open another device's window);
// the state read afterwards decides.
TEST_F(WrenchTest, AnUnansweredPressIsPressedNotConfirmed) {
  struct Case {
    std::string name;
    std::chrono::milliseconds effect_delay;  // after the unanswered press
    int max_presses;
    ax::WrenchDrive expected;
    std::chrono::milliseconds elapsed;
  };
  const Case cases[] = {
      {"carried out at once", 0ms, 2, {{"press", 1, true, true}, false}, 350ms},
      // Seen by the read that stands in for the retry.
      {"carried out before the retry", 700ms, 2, {{"press", 1, true, true}, false}, 900ms},
      {"carried out later", 2s, 2, {{"press", 1, false, false}, true}, 900ms},
      {"carried out later, one press allowed", 2s, 1, {{"press", 1, false, false}, true}, 350ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new virtual-clock desktop per case keeps the delayed effects and press counts of earlier
    // cases out of this one.
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    SetUp();
    const sim::DeviceId device = add_device({.window_title = "1-Audio/Reverb"});
    const NodeId node = desktop().wrench_of(device);
    // The fault applies only to the wrench's first press (times = 1). That press goes unanswered,
    // yet takes effect after effect_delay.
    desktop().set_faults({.calls = {{.element = node,
                                     .kind = sim::CallKind::Action,
                                     .name = std::string(ax::action::kPress),
                                     .takes_effect = true,
                                     .effect_delay = c.effect_delay,
                                     .times = 1}}});
    const ax::CfOwned main = main_window();
    const ax::CfOwned wrench = ax::find_nth_wrench_checkbox(api(), main.get(), 0).wrench;
    const auto before = elapsed_ms();
    // The second member of WrenchDrive is true only when the last read still misses the delayed
    // effect. With two presses allowed, the read at 900 ms stands in for the retry, and with one
    // allowed, reading stops at 350 ms.
    EXPECT_EQ(ax::drive_wrench(api(), wrench.get(), true, c.max_presses), c.expected);
    EXPECT_EQ(elapsed_ms() - before, c.elapsed);
    // Sleeping past the longest delay lets every delayed effect land before the presses are
    // counted.
    api().sleep_for(3s);
    EXPECT_EQ(desktop().press_count(node), 1u) << "pressed once, never undone";
    EXPECT_TRUE(wrench_on(device));
  }
}

// The focused wrench's press goes unanswered and takes effect 500 ms later.
TEST_F(WrenchTest, AnUnansweredPressNearTheFocusEndsTheSearch) {
  const sim::DeviceId busy = add_device({.window_title = "1-Audio/Reverb"});
  const sim::DeviceId other = add_device({.window_title = "1-Audio/Delay"});
  desktop().set_focused_element(kLivePid, desktop().wrench_of(busy));
  desktop().set_faults({.calls = {{.element = desktop().wrench_of(busy),
                                   .kind = sim::CallKind::Action,
                                   .takes_effect = true,
                                   .effect_delay = 500ms}}});
  auto app = api().create_application(kLivePid);
  // The search ends with kUnconfirmed instead of moving on to the next candidate.
  EXPECT_EQ(ax::click_wrench_near_focused(api(), app.get()), ax::PressAnswer::kUnconfirmed);
  api().sleep_for(1s);
  // The other device's wrench is never pressed, so its window is never opened.
  EXPECT_EQ(desktop().press_count(desktop().wrench_of(other)), 0u) << "no other device's window";
  EXPECT_EQ(desktop().press_count(desktop().wrench_of(busy)), 1u);
  EXPECT_TRUE(wrench_on(busy));
}

// refocus_main_window_if_needed acts only when another window is above the main one.
TEST_F(WrenchTest, RefocusRaisesTheMainWindowOnlyFromAPluginWindow) {
  auto app = api().create_application(kLivePid);
  const ax::CfOwned main = main_window();
  ax::refocus_main_window_if_needed(api(), app.get(), main.get());
  EXPECT_EQ(elapsed_ms(), 0ms) << "the main window has the focus already";

  const sim::DeviceId open = add_device({.window_title = "1-Audio/Reverb", .open = true});
  // The open plug-in window is stacked above, leaving the main window at z_index 1.
  EXPECT_EQ(desktop().window_state(main_).z_index, 1u);
  ax::refocus_main_window_if_needed(api(), app.get(), main.get());
  EXPECT_EQ(desktop().window_state(main_).z_index, 0u);
  // The 80 ms is spent only by the second call, since the first took no time.
  EXPECT_EQ(elapsed_ms(), 80ms);
  (void)open;
}

}  // namespace
}  // namespace tessaframe::platform::testing
