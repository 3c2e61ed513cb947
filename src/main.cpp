// Process entry, the composition root: logging first, then the menu-bar
// application on the main thread, which starts the server thread before
// anything else. The front end, the window system and the export are chosen
// here, once.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/debug_bundle.hpp"
#include "diagnostics/log_buffer.hpp"
#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/doctor.hpp"
#include "platform/ax/window_outline.hpp"
#include "platform/window_system.hpp"
#include "server_thread.hpp"
#include "shell/export_flow.hpp"
#include "shell/login_item.hpp"
#include "shell/menu_bar_app.hpp"
#include "shell/status_title.hpp"
#include "shell/terminal_shell.hpp"
#include "platform/target.hpp"
#if TF_MACOS
#include "platform/macos/native/appkit_status_bar.hpp"
#include "platform/macos/native/cocoa_threads.hpp"
#include "platform/macos/native/login_item_service.hpp"
#endif
#include "util/paths.hpp"
#include "util/text.hpp"

namespace {

namespace tf = tessaframe;

std::optional<std::string_view> log_filter_override() {
  const char* text = std::getenv(std::string(tf::log::kFilterEnvVar).c_str());
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  if (!tf::util::is_valid_utf8(view)) return std::nullopt;
  return view;
}

// The address the listener is bound to: told once by the server thread, read
// by the debug-bundle export on the main thread. Empty until then (or when
// the server could not bind): the export then asks the default address.
class ListeningAddress {
 public:
  void set(const std::string& address) {
    {
      const std::lock_guard lock(mutex_);
      address_ = address;
      settled_ = true;
    }
    changed_.notify_all();
  }
  // The server thread ended: no address is coming any more.
  void server_ended() {
    {
      const std::lock_guard lock(mutex_);
      settled_ = true;
    }
    changed_.notify_all();
  }
  std::string get() const {
    const std::lock_guard lock(mutex_);
    return address_;
  }
  // Until the server listens or has given up, at most `limit`.
  void wait_until_settled(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return settled_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string address_;
  bool settled_ = false;
};

tf::shell::PermissionReport shell_report(const tf::platform::ax::DoctorReport& report) {
  return {.trusted = report.facts.trusted,
          .text = tf::platform::ax::report_text(report),
          .settings_url = std::string(tf::platform::ax::kAccessibilitySettingsUrl)};
}

std::shared_ptr<tf::shell::LoginItem> make_login_item(const tf::platform::WindowSystem& system) {
#if TF_MACOS
  if (!system.simulated) return tf::platform::macos::native::make_login_item_service();
#endif
  tf::shell::StandInLoginSystem stand_in = tf::shell::StandInLoginSystem::kRegisters;
  switch (system.login_item) {
    case tf::platform::sim::LoginItemSwitch::kOk:
      break;
    case tf::platform::sim::LoginItemSwitch::kFail:
      stand_in = tf::shell::StandInLoginSystem::kRefuses;
      break;
    case tf::platform::sim::LoginItemSwitch::kNeedsApproval:
      stand_in = tf::shell::StandInLoginSystem::kNeedsApproval;
      break;
  }
  return std::make_shared<tf::shell::FlagFileLoginItem>(
      tf::util::configuration_directory() / tf::shell::kStartAtLoginFlagFile, stand_in);
}

// How long the menu bar waits for the endpoint before its own start-up work
// (the permission check, the update check's child process) competes with it.
constexpr std::chrono::milliseconds kEndpointHeadStart{2000};

}  // namespace

int main() {
  // Whoever reads standard error or the terminal shell's output may go away
  // (a launcher, `| head -1`); a write must then fail and be dropped, not end
  // the process.
  ::signal(SIGPIPE, SIG_IGN);
  tf::log::install(log_filter_override());
  tf::log::add_line_writer(tf::diagnostics::write_log_line);

  const tf::platform::WindowSystem window_system = tf::platform::make_window_system();
  const auto title = std::make_shared<tf::shell::StatusTitle>();
  // The real menu bar goes with the real desktop; the simulated desktop (any
  // host but a Mac, or a Mac told to use it) is driven from a terminal.
  std::unique_ptr<tf::shell::StatusBar> bar;
#if TF_MACOS
  if (!window_system.simulated) {
    bar = tf::platform::macos::native::make_appkit_status_bar("TF: Idle");
  }
#endif
  if (!bar) {
    tf::shell::TerminalOptions terminal;
    if (window_system.describe) {
      terminal.extra_commands.push_back({
          .word = "windows",
          .description = "print the simulated desktop's applications and windows",
          .run = window_system.describe,
      });
    }
    if (window_system.unplug_display) {
      terminal.extra_commands.push_back({
          .word = "unplug",
          .description = "unplug the simulated desktop's last display that is not the main one",
          .run = window_system.unplug_display,
      });
    }
    bar = std::make_unique<tf::shell::TerminalShell>(std::move(terminal));
  }

  // The doctor keeps the Api (shared with the server) and reads the memory of
  // earlier prompts in the user's configuration folder.
  const auto doctor = std::make_shared<tf::platform::ax::PermissionDoctor>(
      window_system.api, window_system.code_facts, tf::util::configuration_directory());

  const auto listening = std::make_shared<ListeningAddress>();
  tf::shell::run_menu_bar_app(
      *bar, *title,
      tf::shell::MenuBarSetup{
#if TF_MACOS
          .prepare_threads = tf::platform::macos::native::enter_cocoa_multithreaded_mode,
#endif
          .start_server =
              [&] {
                tf::spawn_server_thread({
                    .status = title,
                    .on_listening = [listening](const std::string& address) { listening->set(address); },
                    .on_ended = [listening] { listening->server_ended(); },
                    .window_system = window_system,
                    // Read before the launch check's own prompt is remembered.
                    .permission_facts = doctor->examine().facts,
                });
                listening->wait_until_settled(kEndpointHeadStart);
              },
          .check_accessibility = [doctor] { doctor->check_on_launch(); },
          .permission_report = [doctor] { return shell_report(doctor->examine()); },
          .login_item = make_login_item(window_system),
          .export_debug_logs =
              [&](std::optional<std::filesystem::path> destination) {
                tf::shell::export_debug_logs_with_save_panel(
                    *bar, tf::shell::busy_title_over(*title),
                    [&](const std::filesystem::path& path) {
                      tf::diagnostics::ExportOptions options;
                      options.server_address = listening->get();
                      options.doctor_report = [doctor] {
                        return tf::platform::ax::report_json(doctor->examine());
                      };
                      // Bounded in elements and depth; a hung Live costs one
                      // messaging timeout per read.
                      options.window_outline = [api = window_system.api] {
                        return tf::platform::ax::live_window_outline(*api);
                      };
                      return tf::diagnostics::export_debug_bundle(path, options);
                    },
                    std::move(destination));
              },
      });
  // The run loop has ended (the terminal's input closed): the person is done.
  bar->terminate();
}
