#include "shell/export_flow.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/log.hpp"

namespace tessaframe::shell {
namespace {

namespace fs = std::filesystem;

// Answers the save panel as told and records what the flow showed.
class RecordingStatusBar final : public StatusBar {
 public:
  void set_title(std::string title) override { titles.push_back(std::move(title)); }
  void set_menu(std::vector<MenuItem>) override {}
  long run_alert(const Alert& alert) override {
    alerts.push_back(alert);
    return kAlertFirstButton;
  }
  std::optional<fs::path> run_save_panel(const SavePanel& panel) override {
    panels.push_back(panel);
    return panel_answer;
  }
  OpenUrlOutcome open_url(std::string_view) override { return OpenUrlOutcome::kOpened; }
  void run() override {}
  [[noreturn]] void terminate() override { std::abort(); }

  std::optional<fs::path> panel_answer;
  std::vector<std::string> titles;
  std::vector<Alert> alerts;
  std::vector<SavePanel> panels;
};

class ExportFlowTest : public ::testing::Test {
 protected:
  ExportFlowTest() { log::capture_stderr_for_testing(&log_lines_); }
  ~ExportFlowTest() override { log::capture_stderr_for_testing(nullptr); }

  void run(std::optional<fs::path> destination = std::nullopt) {
    const ExportBusyTitle busy{[this](std::string_view text) {
                                 current_title_ = text;
                                 bar_.set_title(current_title_);
                               },
                               [this] {
                                 current_title_ = "TF: Idle";
                                 bar_.set_title(current_title_);
                               }};
    export_debug_logs_with_save_panel(
        bar_, busy,
        [this](const fs::path& path) -> std::expected<void, std::string> {
          exported_to_.push_back(path);
          titles_during_export_.push_back(current_title_);
          return result_;
        },
        std::move(destination));
  }

  RecordingStatusBar bar_;
  std::string current_title_ = "TF: Idle";
  std::expected<void, std::string> result_;
  std::vector<fs::path> exported_to_;
  std::vector<std::string> titles_during_export_;
  std::vector<std::string> log_lines_;
};

TEST_F(ExportFlowTest, AsksForAZipWithTheDefaultNameAndCancellingDoesNothing) {
  run();
  ASSERT_EQ(bar_.panels.size(), 1u);
  EXPECT_EQ(bar_.panels[0].title, "Export Debug Logs");
  EXPECT_EQ(bar_.panels[0].prompt, "Export");
  EXPECT_TRUE(std::regex_match(bar_.panels[0].default_file_name,
                               std::regex(R"(Tessaframe-debug-\d{8}-\d{6}\.zip)")))
      << bar_.panels[0].default_file_name;
  EXPECT_EQ(bar_.panels[0].allowed_extensions, std::vector<std::string>{"zip"});
  EXPECT_TRUE(exported_to_.empty());
  EXPECT_TRUE(bar_.alerts.empty());
  EXPECT_TRUE(bar_.titles.empty());
}

TEST_F(ExportFlowTest, ABlankDestinationIsRefusedWithAnAlert) {
  bar_.panel_answer = fs::path(" \t ");
  run();
  EXPECT_TRUE(exported_to_.empty());
  ASSERT_EQ(bar_.alerts.size(), 1u);
  EXPECT_EQ(bar_.alerts[0].message_text, "Export Debug Logs");
  EXPECT_EQ(bar_.alerts[0].informative_text, "No destination was selected.");
  EXPECT_EQ(bar_.alerts[0].buttons, std::vector<std::string>{"OK"});
}

TEST_F(ExportFlowTest, ShowsBusyWhileExportingThenRestoresTheTitleAndShowsTheOutcome) {
  bar_.panel_answer = fs::path("  /Users/me/Desktop/bundle.zip ");
  run();
  EXPECT_EQ(exported_to_, std::vector<fs::path>{"/Users/me/Desktop/bundle.zip"});
  EXPECT_EQ(titles_during_export_, std::vector<std::string>{"TF: Exporting\u2026"});
  EXPECT_EQ(bar_.titles, (std::vector<std::string>{"TF: Exporting\u2026", "TF: Idle"}));
  ASSERT_EQ(bar_.alerts.size(), 1u);
  EXPECT_EQ(bar_.alerts[0].message_text, "Export Debug Logs Complete");
  EXPECT_EQ(bar_.alerts[0].informative_text, "Saved debug bundle to:\n/Users/me/Desktop/bundle.zip");
  EXPECT_TRUE(log_lines_.empty());
}

TEST_F(ExportFlowTest, AFailureIsLoggedAndShown) {
  result_ = std::unexpected(std::string("failed replacing existing destination '/x/b.zip'"));
  run(fs::path("/x/b.zip"));
  EXPECT_TRUE(bar_.panels.empty());  // the terminal shell's `export PATH` skips the panel
  EXPECT_EQ(bar_.titles.back(), "TF: Idle");
  ASSERT_EQ(bar_.alerts.size(), 1u);
  EXPECT_EQ(bar_.alerts[0].message_text, "Export Debug Logs Failed");
  EXPECT_EQ(bar_.alerts[0].informative_text,
            "Could not export debug logs.\n\nfailed replacing existing destination '/x/b.zip'");
  ASSERT_EQ(log_lines_.size(), 1u);
  const auto line = nlohmann::json::parse(log_lines_[0]);
  EXPECT_EQ(line["level"], "ERROR");
  EXPECT_EQ(line["fields"]["message"], "failed exporting debug bundle");
  EXPECT_EQ(line["fields"]["error"], "failed replacing existing destination '/x/b.zip'");
  EXPECT_EQ(line["fields"]["destination"], "/x/b.zip");
}

}  // namespace
}  // namespace tessaframe::shell
