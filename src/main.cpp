// Process entry, the composition root: logging first, then the menu-bar
// application on the main thread, which starts the server thread before
// anything else. The front end, the window system and the export are chosen
// here, once.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/log_buffer.hpp"
#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/window_system.hpp"
#include "server_thread.hpp"
#include "shell/menu_bar_app.hpp"
#include "shell/status_title.hpp"
#include "shell/terminal_shell.hpp"
#if defined(__APPLE__)
#include "platform/macos/native/appkit_status_bar.hpp"
#endif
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

// Until the debug bundle exists, the menu item says so in the log.
void export_not_available(std::optional<std::filesystem::path>) {
  TF_LOG(tf::log::Level::Warn, "shell::menu_bar", "debug-log export is not available yet");
}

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
#if defined(__APPLE__)
  const std::unique_ptr<tf::shell::StatusBar> bar =
      tf::platform::macos::native::make_appkit_status_bar("TF: Idle");
#else
  tf::shell::TerminalOptions terminal;
  if (window_system.describe) {
    terminal.extra_commands.push_back({
        .word = "windows",
        .description = "print the simulated desktop's applications and windows",
        .run = window_system.describe,
    });
  }
  const std::unique_ptr<tf::shell::StatusBar> bar =
      std::make_unique<tf::shell::TerminalShell>(std::move(terminal));
#endif

  tf::shell::run_menu_bar_app(
      *bar, *title,
      tf::shell::MenuBarSetup{
          .start_server =
              [&] { tf::spawn_server_thread({.status = title, .window_system = window_system}); },
          .check_accessibility =
              [&] { tf::platform::ax::check_ax_permission_on_launch(*window_system.api); },
          .export_debug_logs = export_not_available,
      });
  // The run loop has ended (the terminal's input closed): the person is done.
  bar->terminate();
}
