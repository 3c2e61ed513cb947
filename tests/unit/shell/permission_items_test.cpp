/*
 * Tests the Start at Login item and the Accessibility Permission item. FlagFileLoginItem keeps its
 * registration as a flag file in a temporary folder and reports a state that depends on the
 * StandInLoginSystem it is given. SettableLogin is a hand-driven LoginItem whose state a test
 * changes directly. Tests build an item with login_menu_item or permission_menu_item, call its
 * action or argument_action, and check the calls made, the alerts on a FakeStatusBar and the lines
 * logged. The last test runs the whole app to check start-up alerting, logging and menu layout.
 */
#include "shell/permission_items.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "shell/login_item.hpp"
#include "shell/menu_bar_app.hpp"
#include "unit/shell/shell_test_support.hpp"

namespace tessaframe::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::FakeStatusBar;
using testing::LogCapture;

namespace fs = std::filesystem;

class TempFolder {
 public:
  // The name joins the process id with a per-process counter so folders from one run or from
  // parallel runs never collide; any leftover from an earlier run is removed so the folder starts
  // absent.
  TempFolder() {
    path_ = fs::temp_directory_path() /
            ("tf-login-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  // Shared by all instances and bumped on each construction, giving the 0, 1, 2… suffixes.
  static inline int counter_ = 0;
  fs::path path_;
};

// Short aliases keep the case tables narrow.
constexpr LoginItemState kOff = LoginItemState::kOff;
constexpr LoginItemState kOn = LoginItemState::kOn;
constexpr LoginItemState kNeedsApproval = LoginItemState::kNeedsApproval;

TEST(LoginItemTest, TheFlagFileIsTheRegistrationAndTheSystemSwitchDecidesItsState) {
  struct Case {
    const char* name;
    StandInLoginSystem system;
    bool on_works;
    LoginItemState after_on;
  };
  // Each case gets a fresh folder, so login must start off; opening the settings counts once, and
  // two offs in a row both succeed.
  for (const Case& c : {
           Case{"registers", StandInLoginSystem::kRegisters, true, kOn},
           Case{"refused", StandInLoginSystem::kRefuses, false, kOff},
           Case{"waits for approval", StandInLoginSystem::kNeedsApproval, true, kNeedsApproval},
       }) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // The configuration folder need not exist yet on a first run.
    FlagFileLoginItem login(folder.path() / "config" / kStartAtLoginFlagFile, c.system);
    EXPECT_EQ(login.state(), kOff);
    const auto on = login.set_enabled(true);
    // Only kRefuses makes turning on fail, and then the state stays off.
    EXPECT_EQ(on.has_value(), c.on_works);
    EXPECT_EQ(login.state(), c.after_on);
    EXPECT_TRUE(login.open_settings().has_value());
    EXPECT_EQ(login.settings_opened(), 1);
    EXPECT_EQ(login.state(), c.after_on) << "opening the settings approves nothing";
    EXPECT_TRUE(login.set_enabled(false).has_value());
    EXPECT_EQ(login.state(), kOff);
    EXPECT_TRUE(login.set_enabled(false).has_value()) << "turning off twice is no error";
  }
}

// The system's side of a login item as a test sets it: `now` changes behind
// the menu's back as a person in System Settings would change it.
class SettableLogin final : public LoginItem {
 public:
  // registered defaults to kOn; passing kNeedsApproval imitates a system that holds the
  // registration until it is approved.
  explicit SettableLogin(LoginItemState now, LoginItemState registered = kOn)
      : now(now), registered(registered) {}

  std::expected<LoginItemState, std::string> state() override { return now; }
  std::expected<void, std::string> set_enabled(bool enabled) override {
    calls.push_back(enabled ? "register" : "unregister");
    // Turning off always yields kOff; turning on yields whatever registered holds, even kOff.
    now = enabled ? registered : kOff;
    return {};
  }
  std::expected<void, std::string> open_settings() override {
    calls.push_back("open settings");
    return {};
  }

  LoginItemState now;
  // What a registration leaves: on, or still waiting for approval.
  LoginItemState registered;
  std::vector<std::string> calls;
};

TEST(LoginItemMenuTest, EachStateShowsItsTitleAndCheckMarkAndChoosingIt) {
  struct Case {
    LoginItemState state;
    const char* title;
    bool checked;
    const char* chosen;  // what choosing the item asks of the system
    LoginItemState after;
    const char* login_on;  // what "login on" asks of it
  };
  // In the approval case both the click and "login on" open the settings instead of registering
  // again.
  for (const Case& c : {
           Case{kOff, "Start at Login", false, "register", kOn, "register"},
           Case{kOn, "Start at Login", true, "unregister", kOff, "register"},
           // Registering again would approve nothing: the settings are the
           // only way, and choosing the item leads there.
           Case{kNeedsApproval, "Start at Login (needs approval)", false, "open settings",
                kNeedsApproval, "open settings"},
       }) {
    SCOPED_TRACE(login_item_state_name(c.state));
    FakeStatusBar bar;
    auto login = std::make_shared<SettableLogin>(c.state);
    const MenuItem item = login_menu_item(bar, login);
    ASSERT_TRUE(item.state);
    EXPECT_EQ(item.state().title, c.title);
    EXPECT_EQ(item.state().checked, c.checked);
    item.action();
    EXPECT_THAT(login->calls, ElementsAre(c.chosen));
    EXPECT_EQ(login->now, c.after);
    EXPECT_TRUE(bar.alerts.empty()) << "a working choice shows no alert";

    // Resetting now and calls checks "on" from the same starting state the click had.
    login->now = c.state;
    login->calls.clear();
    item.argument_action("on");
    EXPECT_THAT(login->calls, ElementsAre(c.login_on));
  }
}

TEST(LoginItemMenuTest, AnUnreadableStateShowsThePlainUncheckedTitle) {
  // Any error reading the state falls back to the plain, unchecked title.
  const MenuItemState shown = login_menu_state(std::unexpected("no service"));
  EXPECT_EQ(shown.title, "Start at Login");
  EXPECT_FALSE(shown.checked);
}

TEST(LoginItemMenuTest, TheMenuReadsTheStateEachTimeItOpens) {
  // Changed in System Settings between two openings of the menu.
  FakeStatusBar bar;
  // shown_state reads the item's state callback each time, so changing now between calls changes
  // what is shown.
  auto login = std::make_shared<SettableLogin>(kOn);
  const MenuItem item = login_menu_item(bar, login);
  EXPECT_TRUE(shown_state(item).checked);
  login->now = kNeedsApproval;
  EXPECT_EQ(shown_state(item).title, "Start at Login (needs approval)");
  EXPECT_FALSE(shown_state(item).checked);
  login->now = kOn;
  EXPECT_EQ(shown_state(item).title, "Start at Login");
  EXPECT_TRUE(shown_state(item).checked);
}

// folder is declared before login, so it is constructed first and its path exists when the
// flag-file path is built; no StandInLoginSystem is passed, so the item uses its default.
struct LoginFixture : ::testing::Test {
  TempFolder folder;
  std::shared_ptr<FlagFileLoginItem> login =
      std::make_shared<FlagFileLoginItem>(folder.path() / kStartAtLoginFlagFile);
  FakeStatusBar bar;
};

TEST_F(LoginFixture, TheMenuItemTogglesAndShowsItsCheckMark) {
  const MenuItem item = login_menu_item(bar, login);
  EXPECT_EQ(item.title, "Start at Login");
  EXPECT_EQ(item.command, "login");
  ASSERT_TRUE(item.state);
  EXPECT_FALSE(item.state().checked);
  item.action();
  EXPECT_TRUE(item.state().checked);
  // The flag file's presence is the registration.
  EXPECT_TRUE(fs::exists(folder.path() / kStartAtLoginFlagFile));
  item.action();
  EXPECT_FALSE(item.state().checked);
  EXPECT_TRUE(bar.alerts.empty()) << "a working toggle shows no alert";
}

TEST_F(LoginFixture, TheTerminalWordsSetAndTellTheState) {
  const MenuItem item = login_menu_item(bar, login);
  struct Step {
    const char* argument;
    const char* title;
    const char* text;
  };
  // The words are case-insensitive ("ON" works); an unknown word shows the usage text; every step
  // shows exactly one alert.
  for (const Step& step : {
           Step{"status", "Start at Login", "Start at Login is off."},
           Step{"ON", "Start at Login", "Start at Login is on."},
           Step{"status", "Start at Login", "Start at Login is on."},
           Step{"off", "Start at Login", "Start at Login is off."},
           Step{"maybe", "Start at Login", "Type \"login on\", \"login off\" or \"login status\"."},
       }) {
    SCOPED_TRACE(step.argument);
    bar.alerts.clear();
    item.argument_action(step.argument);
    ASSERT_EQ(bar.alerts.size(), 1u);
    EXPECT_EQ(bar.alerts[0].message_text, step.title);
    EXPECT_EQ(bar.alerts[0].informative_text, step.text);
  }
}

TEST(LoginItemMenuTest, TheTerminalWordsTellTheStateTheSystemReportsAfterwards) {
  // The system keeps the registration waiting for approval: "login on"
  // reports that, not the "on" it was asked for.
  constexpr std::string_view kWaiting =
      "Start at Login needs your approval: switch Tessaframe on in System Settings > General > "
      "Login Items.";
  TempFolder folder;
  auto login = std::make_shared<FlagFileLoginItem>(folder.path() / kStartAtLoginFlagFile,
                                                   StandInLoginSystem::kNeedsApproval);
  FakeStatusBar bar;
  const MenuItem item = login_menu_item(bar, login);
  struct Step {
    const char* argument;
    std::string_view text;
    int settings_opened;
  };
  // The first "on" registers and so opens nothing; the second finds the item already waiting and
  // opens the settings, making the count 1; "status" and "off" open nothing more.
  for (const Step& step : {
           Step{"on", kWaiting, 0},
           Step{"on", kWaiting, 1},
           Step{"status", kWaiting, 1},
           Step{"off", "Start at Login is off.", 1},
       }) {
    SCOPED_TRACE(step.argument);
    bar.alerts.clear();
    item.argument_action(step.argument);
    ASSERT_EQ(bar.alerts.size(), 1u);
    EXPECT_EQ(bar.alerts[0].message_text, "Start at Login");
    EXPECT_EQ(bar.alerts[0].informative_text, step.text);
    EXPECT_EQ(login->settings_opened(), step.settings_opened);
  }
}

// A line is logged only when the state read after the call differs from the one before: "on" twice
// logs once. When registered is kOff, set_enabled succeeds but nothing changes, so nothing is
// logged.
TEST(LoginItemMenuTest, AChangeIsLoggedOnlyWhenTheStateReadBackChanged) {
  struct Case {
    const char* name;
    LoginItemState registered;
    std::vector<const char*> words;
    std::vector<std::string> logged;  // the state of each "changed" line
  };
  for (const Case& c : {
           Case{"on twice, off twice", kOn, {"on", "on", "off", "off"}, {"on", "off"}},
           Case{"waiting for approval", kNeedsApproval, {"on", "on", "off"}, {"needs_approval", "off"}},
           // Accepted, yet the system reports what it did before.
           Case{"accepted but not carried out", kOff, {"on"}, {}},
       }) {
    SCOPED_TRACE(c.name);
    FakeStatusBar bar;
    auto login = std::make_shared<SettableLogin>(kOff, c.registered);
    const MenuItem item = login_menu_item(bar, login);
    LogCapture capture;
    for (const char* word : c.words) item.argument_action(word);
    std::vector<std::string> logged;
    for (const auto& line : capture.with_message("start at login changed")) {
      logged.push_back(line["fields"]["state"]);
      // enabled is true only for "on", so a registration waiting for approval is logged as not
      // enabled.
      EXPECT_EQ(line["fields"]["enabled"], line["fields"]["state"] == "on");
    }
    EXPECT_EQ(logged, c.logged);
  }
}

TEST(LoginItemMenuTest, ARefusedRegistrationIsShownAndLogged) {
  TempFolder folder;
  // Refusal puts the error text after a blank line in the alert, leaves the item unchecked and
  // logs one problem.
  auto login = std::make_shared<FlagFileLoginItem>(folder.path() / kStartAtLoginFlagFile,
                                                   StandInLoginSystem::kRefuses);
  FakeStatusBar bar;
  LogCapture capture;
  const MenuItem item = login_menu_item(bar, login);
  item.action();
  ASSERT_EQ(bar.alerts.size(), 1u);
  EXPECT_EQ(bar.alerts[0].message_text, "Start at Login Failed");
  EXPECT_THAT(bar.alerts[0].informative_text,
              HasSubstr("Could not turn Start at Login on.\n\nthe login item could not be registered"));
  EXPECT_FALSE(item.state().checked);
  EXPECT_THAT(capture.problems(), ElementsAre("failed changing start at login"));
}

TEST(PermissionItemsTest, TheReportOffersSettingsOnlyWhenNotTrusted) {
  struct Case {
    bool trusted;
    long answer;
    std::vector<std::string> buttons;
    std::vector<std::string> opened;
  };
  const std::string url = "x-apple.systempreferences:pane";
  for (const Case& c : {
           // When trusted, only "OK" appears and nothing opens. When not trusted, "Open Settings"
           // comes first; only the first-button answer opens the URL, and any other answer opens
           // nothing.
           Case{true, kAlertFirstButton, {"OK"}, {}},
           Case{false, kAlertFirstButton, {"Open Settings", "OK"}, {url}},
           Case{false, kAlertFirstButton + 1, {"Open Settings", "OK"}, {}},
       }) {
    SCOPED_TRACE(std::to_string(c.trusted) + " " + std::to_string(c.answer));
    FakeStatusBar bar;
    bar.alert_answer = c.answer;
    const MenuItem item = permission_menu_item(
        bar, [&] { return PermissionReport{c.trusted, "the report\n", url}; });
    EXPECT_EQ(item.title, "Accessibility Permission\u2026");
    EXPECT_EQ(item.command, "doctor");
    item.action();
    ASSERT_EQ(bar.alerts.size(), 1u);
    EXPECT_EQ(bar.alerts[0].message_text, "Accessibility Permission");
    EXPECT_EQ(bar.alerts[0].informative_text, "the report\n");
    EXPECT_EQ(bar.alerts[0].buttons, c.buttons);
    EXPECT_EQ(bar.opened, c.opened);
  }
}

TEST(PermissionItemsTest, StartUpAlertsOnceWhenNotTrustedAndLogsTheLoginState) {
  // Runs the whole app for both trust states: only the untrusted one alerts, and the report is
  // read exactly once either way.
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    TempFolder folder;
    FakeStatusBar bar;
    StatusTitle title;
    MenuBarSetup setup;
    setup.environment.app_version = [] { return std::expected<std::string, std::string>("1.0.0"); };
    // Every child exits with 7, so the update check fails without touching the network.
    setup.environment.run_process = [](std::span<const std::string>, util::ChildOutput) {
      return std::expected<util::ProcessOutput, std::string>(util::ProcessOutput{7, "", ""});
    };
    int reports = 0;
    setup.permission_report = [&] {
      ++reports;
      return PermissionReport{trusted, "report", "x-apple.systempreferences:pane"};
    };
    setup.login_item = std::make_shared<FlagFileLoginItem>(folder.path() / kStartAtLoginFlagFile);
    LogCapture capture;
    run_menu_bar_app(bar, title, setup);
    EXPECT_EQ(bar.alerts.size(), trusted ? 0u : 1u);
    if (!trusted) {
      EXPECT_EQ(bar.alerts[0].message_text, "Tessaframe needs the Accessibility permission");
      EXPECT_THAT(bar.alerts[0].buttons, ElementsAre("Open Settings", "Later"));
      EXPECT_THAT(bar.opened, ElementsAre("x-apple.systempreferences:pane"));
    }
    EXPECT_EQ(reports, 1);
    // The flag file does not exist yet, so the logged state is off and enabled is false.
    const auto logged = capture.with_message("start at login");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["fields"]["enabled"], false);
    EXPECT_EQ(logged[0]["fields"]["state"], "off");
    // The menu carries both items between About and Quit.
    std::vector<std::string> titles;
    for (const auto& item : bar.menu) titles.push_back(item.separator ? "----" : item.title);
    EXPECT_THAT(titles, ElementsAre("Version: 1.0.0", "Support", "Export Debug Logs...", "About",
                                    "----", "Accessibility Permission\u2026", "Start at Login",
                                    "----", "Quit"));
  }
}

}  // namespace
}  // namespace tessaframe::shell
