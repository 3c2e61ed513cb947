// Stand-ins for the shell's tests: a status bar that records what it is asked
// and answers as told, and a capture of the log lines.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "shell/status_bar.hpp"

namespace tessaframe::shell::testing {

class FakeStatusBar : public StatusBar {
 public:
  // What run_alert answers, what open_url reports, what the save panel returns.
  long alert_answer = kAlertFirstButton;
  OpenUrlOutcome open_outcome = OpenUrlOutcome::kOpened;
  std::optional<std::filesystem::path> save_answer;
  // Gives other threads a chance between a caller's counter change and the
  // title's arrival, where a missing lock would let titles overtake.
  bool yield_in_set_title = false;

  void set_title(std::string title) override {
    if (yield_in_set_title) std::this_thread::yield();
    const std::lock_guard lock(mutex_);
    titles_.push_back(title);
    events_.push_back("title: " + title);
  }
  void set_menu(std::vector<MenuItem> items) override {
    menu = std::move(items);
    record("menu");
  }
  void activate_for_modal() override { record("activate"); }
  long present_alert(const Alert& alert) override {
    alerts.push_back(alert);
    record("alert");
    return alert_answer;
  }
  std::optional<std::filesystem::path> present_save_panel(const SavePanel& panel) override {
    panels.push_back(panel);
    record("save panel");
    return save_answer;
  }
  OpenUrlOutcome open_url(std::string_view url) override {
    opened.emplace_back(url);
    return open_outcome;
  }
  void run() override { record("run"); }
  // No unit test chooses Quit: it would end the test process.
  [[noreturn]] void terminate() override { std::abort(); }

  void record(std::string event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> titles() const {
    const std::lock_guard lock(mutex_);
    return titles_;
  }
  std::string last_title() const {
    const std::lock_guard lock(mutex_);
    return titles_.empty() ? std::string() : titles_.back();
  }
  std::vector<std::string> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<MenuItem> menu;
  std::vector<Alert> alerts;
  std::vector<SavePanel> panels;
  std::vector<std::string> opened;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> titles_;
  std::vector<std::string> events_;
};

// Collects the log lines written while it lives (every level).
class LogCapture {
 public:
  LogCapture() {
    log::set_filter(*log::Filter::parse("trace"));
    log::capture_stderr_for_testing(&lines_);
  }
  ~LogCapture() {
    log::capture_stderr_for_testing(nullptr);
    log::set_filter(log::Filter::default_filter());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line as JSON; read only while no other thread logs.
  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    for (const auto& line : lines_) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
  }
  // The events with this message.
  std::vector<nlohmann::json> with_message(std::string_view message) const {
    std::vector<nlohmann::json> out;
    for (auto& event : events()) {
      if (event.is_object() && event["fields"]["message"] == message) out.push_back(event);
    }
    return out;
  }
  // The messages at WARN or above, in order.
  std::vector<std::string> problems() const {
    std::vector<std::string> out;
    for (auto& event : events()) {
      if (event["level"] == "WARN" || event["level"] == "ERROR") {
        out.push_back(event["fields"]["message"].get<std::string>());
      }
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace tessaframe::shell::testing
