/*
 * Tests the debug-log export flow against a fake status bar. Each test sets the fake's save-panel
 * answer or passes a destination, calls run, and then checks the panels, alerts, titles and log
 * lines the flow left behind. The exporter handed to the flow is a lambda that records each path
 * and the title showing at that moment, runs an optional hook, and returns result_. A test
 * therefore chooses success or failure by setting result_ before calling run.
 */
#include "shell/export_flow.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell_test_support.hpp"

namespace tessaframe::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using testing::FakeStatusBar;
using testing::LogCapture;

// Transient titles are not under test here: their reverts never fire.
class IdleTimer final : public RevertTimer {
 public:
  // Doing nothing means a transient title never reverts, so every title a test sees comes from an
  // explicit set.
  void arm(std::uint64_t, std::chrono::milliseconds) override {}
};

class ExportFlowTest : public ::testing::Test {
 protected:
  // Attaching in the constructor makes every title the StatusTitle sets appear in bar_.titles()
  // and bar_.events(), starting with "TF: Idle".
  ExportFlowTest() { title_.attach(bar_); }

  // With no destination the flow opens the save panel and takes the fake's save_answer; with one,
  // the panel is skipped, as AFailureIsLoggedAndShown checks.
  void run(std::optional<fs::path> destination = std::nullopt) {
    export_debug_logs_with_save_panel(
        bar_, busy_title_over(title_),
        [this](const fs::path& path) -> std::expected<void, std::string> {
          exported_to_.push_back(path);
          // Read inside the exporter, so it captures what the bar shows mid-export, e.g. "TF:
          // Exporting…", which is gone once run returns.
          titles_during_export_.push_back(bar_.last_title());
          if (during_export_) during_export_();
          return result_;
        },
        std::move(destination));
  }

  FakeStatusBar bar_;
  StatusTitle title_{[](RevertCallback) { return std::make_unique<IdleTimer>(); }};
  LogCapture log_;
  // A default-constructed std::expected<void, std::string> holds a value, so every export succeeds
  // unless a test stores an error here.
  std::expected<void, std::string> result_;
  std::function<void()> during_export_;
  std::vector<fs::path> exported_to_;
  std::vector<std::string> titles_during_export_;
};

// The fake's default save answer acts as a cancel: no export, no alert, and only the initial idle
// title.
TEST_F(ExportFlowTest, AsksForAZipWithTheDefaultNameAndCancellingDoesNothing) {
  run();
  ASSERT_EQ(bar_.panels.size(), 1u);
  EXPECT_EQ(bar_.panels[0].title, "Export Debug Logs");
  EXPECT_EQ(bar_.panels[0].prompt, "Export");
  EXPECT_THAT(bar_.panels[0].default_file_name,
              MatchesRegex(R"(Tessaframe-debug-[0-9]{8}-[0-9]{6}\.zip)"));
  EXPECT_THAT(bar_.panels[0].allowed_extensions, ElementsAre("zip"));
  EXPECT_TRUE(exported_to_.empty());
  EXPECT_TRUE(bar_.alerts.empty());
  EXPECT_THAT(bar_.titles(), ElementsAre("TF: Idle"));
}

TEST_F(ExportFlowTest, ABlankDestinationIsRefusedWithAnAlert) {
  // Whitespace alone counts as no destination.
  bar_.save_answer = fs::path(" \t ");
  run();
  EXPECT_TRUE(exported_to_.empty());
  ASSERT_EQ(bar_.alerts.size(), 1u);
  EXPECT_EQ(bar_.alerts[0].message_text, "Export Debug Logs");
  EXPECT_EQ(bar_.alerts[0].informative_text, "No destination was selected.");
  EXPECT_THAT(bar_.alerts[0].buttons, ElementsAre("OK"));
}

TEST_F(ExportFlowTest, ShowsBusyWhileExportingThenIdleAndThenTheOutcome) {
  // Leading and trailing spaces are trimmed before exporting, as the exported path shows.
  bar_.save_answer = fs::path("  /Users/me/Desktop/bundle.zip ");
  run();
  EXPECT_THAT(exported_to_, ElementsAre("/Users/me/Desktop/bundle.zip"));
  EXPECT_THAT(titles_during_export_, ElementsAre("TF: Exporting\u2026"));
  // The helper is brought to the front before each modal window: a menu-bar
  // application's panel would otherwise open behind the music application.
  EXPECT_THAT(bar_.events(),
              ElementsAre("title: TF: Idle", "activate", "save panel", "title: TF: Exporting\u2026",
                          "title: TF: Idle", "activate", "alert"));
  ASSERT_EQ(bar_.alerts.size(), 1u);
  EXPECT_EQ(bar_.alerts[0].message_text, "Export Debug Logs Complete");
  EXPECT_EQ(bar_.alerts[0].informative_text, "Saved debug bundle to:\n/Users/me/Desktop/bundle.zip");
  EXPECT_TRUE(log_.problems().empty());
}

TEST_F(ExportFlowTest, ATitleSetWhileExportingIsNotReplacedAfterwards) {
  // The hook sets a title mid-export; the flow's return to idle afterwards must not overwrite it.
  during_export_ = [this] { title_.set_menu_bar_title("TF: Recalling"); };
  run(fs::path("/tmp/b.zip"));
  EXPECT_EQ(bar_.last_title(), "TF: Recalling");
}

TEST_F(ExportFlowTest, AFailureIsLoggedAndShown) {
  // The same error text reaches the alert, after a blank line, and the log's error field.
  result_ = std::unexpected(std::string("failed replacing existing destination '/x/b.zip'"));
  run(fs::path("/x/b.zip"));
  EXPECT_TRUE(bar_.panels.empty());  // the terminal shell's "export PATH" skips the panel
  EXPECT_EQ(bar_.last_title(), "TF: Idle");
  ASSERT_EQ(bar_.alerts.size(), 1u);
  EXPECT_EQ(bar_.alerts[0].message_text, "Export Debug Logs Failed");
  EXPECT_EQ(bar_.alerts[0].informative_text,
            "Could not export debug logs.\n\nfailed replacing existing destination '/x/b.zip'");
  const auto logged = log_.with_message("failed exporting debug bundle");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["level"], "ERROR");
  EXPECT_EQ(logged[0]["fields"]["error"], "failed replacing existing destination '/x/b.zip'");
  EXPECT_EQ(logged[0]["fields"]["destination"], "/x/b.zip");
}

}  // namespace
}  // namespace tessaframe::shell
