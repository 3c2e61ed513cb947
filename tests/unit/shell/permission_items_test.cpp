#include "shell/permission_items.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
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
  TempFolder() {
    path_ = fs::temp_directory_path() /
            ("tf-login-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(LoginItemTest, TheFlagFileIsTheStateAndAFailingRegistrationChangesNothing) {
  struct Case {
    const char* name;
    bool fails;
    bool on_works;
  };
  for (const Case& c : {Case{"registers", false, true}, Case{"refused", true, false}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // The configuration folder need not exist yet on a first run.
    FlagFileLoginItem login(folder.path() / "config" / kStartAtLoginFlagFile, c.fails);
    EXPECT_EQ(login.enabled(), false);
    const auto on = login.set_enabled(true);
    EXPECT_EQ(on.has_value(), c.on_works);
    EXPECT_EQ(login.enabled(), c.on_works);
    EXPECT_TRUE(login.set_enabled(false).has_value());
    EXPECT_EQ(login.enabled(), false);
    EXPECT_TRUE(login.set_enabled(false).has_value()) << "turning off twice is no error";
  }
}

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
  ASSERT_TRUE(item.checked);
  EXPECT_FALSE(item.checked());
  item.action();
  EXPECT_TRUE(item.checked());
  EXPECT_TRUE(fs::exists(folder.path() / kStartAtLoginFlagFile));
  item.action();
  EXPECT_FALSE(item.checked());
  EXPECT_TRUE(bar.alerts.empty()) << "a working toggle shows no alert";
}

TEST_F(LoginFixture, TheTerminalWordsSetAndTellTheState) {
  const MenuItem item = login_menu_item(bar, login);
  struct Step {
    const char* argument;
    const char* title;
    const char* text;
  };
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

TEST_F(LoginFixture, AChangeIsLoggedOnlyWhenTheStateChanged) {
  LogCapture capture;
  const MenuItem item = login_menu_item(bar, login);
  for (const char* word : {"on", "on", "off", "off"}) item.argument_action(word);
  const auto changes = capture.with_message("start at login changed");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]["fields"]["enabled"], true);
  EXPECT_EQ(changes[1]["fields"]["enabled"], false);
}

TEST(LoginItemMenuTest, ARefusedRegistrationIsShownAndLogged) {
  TempFolder folder;
  auto login = std::make_shared<FlagFileLoginItem>(folder.path() / kStartAtLoginFlagFile, true);
  FakeStatusBar bar;
  LogCapture capture;
  const MenuItem item = login_menu_item(bar, login);
  item.action();
  ASSERT_EQ(bar.alerts.size(), 1u);
  EXPECT_EQ(bar.alerts[0].message_text, "Start at Login Failed");
  EXPECT_THAT(bar.alerts[0].informative_text,
              HasSubstr("Could not turn Start at Login on.\n\nthe login item could not be registered"));
  EXPECT_FALSE(item.checked());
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
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    TempFolder folder;
    FakeStatusBar bar;
    StatusTitle title;
    MenuBarSetup setup;
    setup.environment.app_version = [] { return std::expected<std::string, std::string>("1.0.0"); };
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
    const auto logged = capture.with_message("start at login");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["fields"]["enabled"], false);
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
