/*
 * Tests run_menu_bar_app's start-up order, the menu that build_menu produces, and the Support,
 * About and export actions, all against a FakeStatusBar that records events in order. ProcessLog
 * stands in for child processes, and setup_with wires it and a fixed app version into a
 * MenuBarSetup's update check. Tests can therefore see every command line and choose its result.
 * Order is checked through bar.events() and logging through LogCapture.
 */
#include "shell/menu_bar_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/menu_bar_helpers.hpp"
#include "shell_test_support.hpp"

namespace tessaframe::shell {
namespace {

using ::testing::ElementsAre;
using testing::FakeStatusBar;
using ::testing::IsEmpty;
using testing::LogCapture;

using RunResult = std::expected<util::ProcessOutput, std::string>;

// A stand-in for child processes: records every command line and answers
// with `result`.
struct ProcessLog {
  // Returned by every call until a test replaces it; the default is a zero-initialised
  // ProcessOutput.
  RunResult result = util::ProcessOutput{};
  std::vector<std::vector<std::string>> commands;
  std::vector<util::ChildOutput> modes;

  // The lambda captures this, so the ProcessLog must outlive every runner it hands out; each call
  // appends argv and mode before returning the current result.
  ProcessRunner runner() {
    return [this](std::span<const std::string> argv, util::ChildOutput mode) {
      commands.emplace_back(argv.begin(), argv.end());
      modes.push_back(mode);
      return result;
    };
  }
};

// The version is captured by value, so each call to app_version returns the same result; an
// unexpected value drives the "unavailable" label test.
MenuBarSetup setup_with(ProcessLog& processes,
                        std::expected<std::string, std::string> version = std::string("0.1.0")) {
  return MenuBarSetup{
      .environment =
          UpdateCheck{
              .app_version = [version] { return version; },
              .run_process = processes.runner(),
              .manifest_url = "https://example.test/version.json",
          },
  };
}

// The expected events show prepare_threads before start_server, the idle title and menu before
// check_accessibility, "activate" directly before each "alert", and "run" last.
TEST(MenuBarAppTest, PreparesThreadsBeforeTheServerAndActivatesBeforeEveryModal) {
  FakeStatusBar bar;
  StatusTitle title;
  ProcessLog processes;
  MenuBarSetup setup = setup_with(processes);
  // Recording into the bar interleaves these markers with the bar's own events, so one list proves
  // the whole order.
  setup.prepare_threads = [&] { bar.record("threads"); };
  setup.start_server = [&] { bar.record("server"); };
  // Each way a modal window comes up: a message, the update offer.
  setup.check_accessibility = [&] {
    show_message_alert(bar, "Export Debug Logs", "No destination was selected.");
    show_available_update_prompt(bar, {.version = "0.2.0", .download_url = "https://x.test/"},
                                 "0.1.0");
  };
  LogCapture capture;
  run_menu_bar_app(bar, title, setup);
  EXPECT_THAT(bar.events(), ElementsAre("threads", "server", "title: TF: Idle", "menu", "activate",
                                        "alert", "activate", "alert", "run"));
}

TEST(MenuBarAppTest, StartsTheServerFirstAndServesTheMenuLast) {
  FakeStatusBar bar;
  StatusTitle title;
  ProcessLog processes;
  // Exit code 7 with curl's connect message makes the update check fail, which yields the single
  // "update check request failed" problem.
  processes.result = util::ProcessOutput{7, "", "curl: (7) Failed to connect"};
  MenuBarSetup setup = setup_with(processes);
  setup.start_server = [&] {
    bar.record("server");
    // The server may set titles at once: they only advance the counter.
    title.set_menu_bar_title("too early");
  };
  setup.check_accessibility = [&] { bar.record("accessibility"); };
  // The original runner is copied first because the new lambda replaces the field it then calls;
  // each child's program name lands between "accessibility" and "run".
  const ProcessRunner run = setup.environment.run_process;
  setup.environment.run_process = [&](std::span<const std::string> argv, util::ChildOutput mode) {
    bar.record(argv.front());
    return run(argv, mode);
  };
  LogCapture capture;
  run_menu_bar_app(bar, title, setup);
  EXPECT_THAT(bar.events(),
              ElementsAre("server", "title: TF: Idle", "menu", "accessibility", "curl", "run"));
  // The early title counted but never reached the bar's events, which show only the idle title.
  EXPECT_EQ(title.version(), 1u);
  EXPECT_THAT(capture.problems(), ElementsAre("update check request failed"));
}

TEST(MenuBarAppTest, TheMenuHasTheVersionLabelSupportExportAboutAndQuit) {
  FakeStatusBar bar;
  ProcessLog processes;
  const auto menu = build_menu(bar, setup_with(processes));
  // Six items: version label, Support, Export, About, a separator, and Quit.
  ASSERT_EQ(menu.size(), 6u);
  struct Expected {
    std::string_view title;
    bool enabled;
    bool has_action;
    std::string_view command;
    std::string_view key;
    bool separator;
  };
  const Expected expected[] = {
      {"Version: 0.1.0", false, false, "", "", false},
      {"Support", true, true, "support", "", false},
      {"Export Debug Logs...", true, true, "export", "", false},
      {"About", true, true, "about", "", false},
      {"", true, false, "", "", true},
      {"Quit", true, true, "quit", "q", false},
  };
  for (std::size_t i = 0; i < menu.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(menu[i].title, expected[i].title);
    EXPECT_EQ(menu[i].enabled, expected[i].enabled);
    EXPECT_EQ(static_cast<bool>(menu[i].action), expected[i].has_action);
    EXPECT_EQ(menu[i].command, expected[i].command);
    EXPECT_EQ(menu[i].key_equivalent, expected[i].key);
    EXPECT_EQ(menu[i].separator, expected[i].separator);
    // Only the export item takes a typed argument.
    EXPECT_EQ(static_cast<bool>(menu[i].argument_action), expected[i].command == "export");
  }
}

TEST(MenuBarAppTest, AnUnreadableVersionIsShownAsUnavailableAndLogged) {
  FakeStatusBar bar;
  ProcessLog processes;
  LogCapture capture;
  // The error text is logged in the error field while the label falls back to "unavailable" and
  // stays disabled.
  const auto menu = build_menu(bar, setup_with(processes, std::unexpected("no version.json")));
  EXPECT_EQ(menu.front().title, "Version: unavailable");
  EXPECT_FALSE(menu.front().enabled);
  const auto events = capture.with_message("failed to load menu version label");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "ERROR");
  EXPECT_EQ(events[0]["fields"]["error"], "no version.json");
}

TEST(MenuBarAppTest, ExportAsksForADestinationOrTakesTheOneTyped) {
  FakeStatusBar bar;
  ProcessLog processes;
  MenuBarSetup setup = setup_with(processes);
  std::vector<std::optional<std::filesystem::path>> exports;
  setup.export_debug_logs = [&](std::optional<std::filesystem::path> destination) {
    exports.push_back(std::move(destination));
  };
  const auto menu = build_menu(bar, setup);
  // action passes no destination, so the flow asks with a panel; argument_action passes the typed
  // path unchanged, spaces included.
  menu[2].action();
  menu[2].argument_action("/tmp/my logs.zip");
  EXPECT_THAT(exports, ElementsAre(std::nullopt, std::filesystem::path("/tmp/my logs.zip")));
}

TEST(MenuBarAppTest, SupportOpensAMailToTheSupportAddress) {
  EXPECT_EQ(support_email_url(), "mailto:support@tessaframe.app");
  EXPECT_THAT(support_email_command(),
              ElementsAre("open", "-a", "Mail", "mailto:support@tessaframe.app"));

  // On macOS Mail is started directly; elsewhere the link is opened like any
  // other URL, which the terminal shell prints before handing it on.
  struct Case {
    std::string_view name;
    bool on_macos;
    RunResult result;
    OpenUrlOutcome open_outcome;
    std::string_view message;  // empty: nothing logged
    std::string_view field;
    nlohmann::json value;
  };
  // On macOS the runner's result decides the warning: a start failure logs its error text, and a
  // non-zero or -1 exit logs the code. Elsewhere the runner is never called and the bar's open
  // outcome decides.
  const Case cases[] = {
      {"opened", true, util::ProcessOutput{0, "", ""}, OpenUrlOutcome::kOpened, "", "", nullptr},
      {"cannot start", true, std::unexpected("No such file or directory"), OpenUrlOutcome::kOpened,
       "failed to execute open command for support email", "error", "No such file or directory"},
      {"non-zero exit", true, util::ProcessOutput{3, "", ""}, OpenUrlOutcome::kOpened,
       "failed to open support email in Mail", "code", 3},
      {"ended by a signal", true, util::ProcessOutput{-1, "", ""}, OpenUrlOutcome::kOpened,
       "failed to open support email in Mail", "code", -1},
      {"elsewhere: opened as a URL", false, util::ProcessOutput{}, OpenUrlOutcome::kOpened, "", "",
       nullptr},
      {"elsewhere: refused", false, util::ProcessOutput{}, OpenUrlOutcome::kRefused,
       "failed to open URL", "url", "mailto:support@tessaframe.app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStatusBar bar;
    bar.open_outcome = c.open_outcome;
    ProcessLog processes;
    processes.result = c.result;
    LogCapture capture;
    open_support_email(bar, processes.runner(), c.on_macos);
    // On macOS there is exactly one child with inherited output and nothing is opened through the
    // bar.
    if (c.on_macos) {
      ASSERT_EQ(processes.commands.size(), 1u);
      EXPECT_EQ(processes.commands[0], support_email_command());
      EXPECT_EQ(processes.modes[0], util::ChildOutput::kInherit);
      EXPECT_THAT(bar.opened, IsEmpty());
    } else {
      EXPECT_THAT(processes.commands, IsEmpty());
      EXPECT_THAT(bar.opened, ElementsAre("mailto:support@tessaframe.app"));
    }
    if (c.message.empty()) {
      EXPECT_THAT(capture.problems(), IsEmpty());
      continue;
    }
    const auto events = capture.with_message(c.message);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["level"], "WARN");
    // The value is compared as JSON, so the numeric codes 3 and -1 match numbers while the others
    // match strings.
    EXPECT_EQ(events[0]["fields"][std::string(c.field)], c.value);
  }

  // The menu item opens it the way this host does.
  FakeStatusBar bar;
  ProcessLog processes;
  const auto menu = build_menu(bar, setup_with(processes));
  // menu[1] is Support; which path it takes depends on the host the test is built for, hence the
  // preprocessor branch.
  menu[1].action();
#if defined(__APPLE__)
  EXPECT_EQ(processes.commands.size(), 1u);
#else
  EXPECT_THAT(bar.opened, ElementsAre("mailto:support@tessaframe.app"));
#endif
}

TEST(MenuBarAppTest, AboutOpensTheAboutPageAndLogsWhyItCouldNot) {
  // Each outcome other than kOpened has its own warning message; every one still records the
  // attempted URL in the url field.
  const std::pair<OpenUrlOutcome, std::string_view> cases[] = {
      {OpenUrlOutcome::kOpened, ""},
      {OpenUrlOutcome::kInvalidUrl, "failed to create NSURL"},
      {OpenUrlOutcome::kNoWorkspace, "failed to access NSWorkspace"},
      {OpenUrlOutcome::kRefused, "failed to open URL"},
  };
  for (const auto& [outcome, message] : cases) {
    SCOPED_TRACE(message);
    FakeStatusBar bar;
    bar.open_outcome = outcome;
    ProcessLog processes;
    const auto menu = build_menu(bar, setup_with(processes));
    LogCapture capture;
    // menu[3] is About; a failure is only logged and never shown.
    menu[3].action();
    EXPECT_THAT(bar.opened, ElementsAre("https://tessaframe.app/tessaframe/"));
    EXPECT_THAT(bar.alerts, IsEmpty());  // nothing is shown
    if (message.empty()) {
      EXPECT_THAT(capture.problems(), IsEmpty());
      continue;
    }
    const auto events = capture.with_message(message);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["level"], "WARN");
    EXPECT_EQ(events[0]["fields"]["url"], "https://tessaframe.app/tessaframe/");
  }
}

// The message helper adds exactly one button, "OK".
TEST(MenuBarAppTest, AMessageAlertHasOneOkButton) {
  FakeStatusBar bar;
  show_message_alert(bar, "Export failed", "The disk is full.");
  ASSERT_EQ(bar.alerts.size(), 1u);
  EXPECT_EQ(bar.alerts[0].message_text, "Export failed");
  EXPECT_EQ(bar.alerts[0].informative_text, "The disk is full.");
  EXPECT_THAT(bar.alerts[0].buttons, ElementsAre("OK"));
}

}  // namespace
}  // namespace tessaframe::shell
