/*
 * Starts the menu-bar front end in a fixed order and builds its menu. run_menu_bar_app prepares
 * threads, starts the server, attaches the title and installs the menu from build_menu. It then
 * checks permissions, logs the login state, runs the update check, and gives the thread to
 * bar.run(). Menu actions capture `bar` by reference, and copies of the process runner and export
 * action from the setup, so `bar` must outlive the menu. Support picks between the Mail command
 * and open_url with the compile-time kOnMacOs.
 */
#include "shell/menu_bar_app.hpp"

#include <utility>

#include "log/log.hpp"
#include "shell/log_targets.hpp"
#include "shell/menu_bar_helpers.hpp"

namespace tessaframe::shell {

namespace {

#if defined(__APPLE__)
// Fixed at compile time, so the macOS Mail route is never taken on other hosts.
constexpr bool kOnMacOs = true;
#else
constexpr bool kOnMacOs = false;
#endif

std::string version_label(const VersionSource& app_version) {
  const auto version = app_version();
  // On success the label reads, for example, "Version: 1.4.0" when the source returns "1.4.0".
  if (version) return "Version: " + *version;
  TF_LOG(log::Level::Error, kMenuBarLog, "failed to load menu version label",
         {"error", version.error()});
  return std::string(kVersionUnavailableLabel);
}

}  // namespace

std::string support_email_url() { return "mailto:" + std::string(kSupportEmailAddress); }

std::vector<std::string> support_email_command() {
  return {"open", "-a", "Mail", support_email_url()};
}

void open_support_email(StatusBar& bar, const ProcessRunner& run_process, bool on_macos) {
  if (!on_macos) {
    open_url(bar, support_email_url());
    return;
  }
  const auto argv = support_email_command();
  // Errors come back in two ways: the process could not be run at all (ran is empty), or it ran
  // and exited nonzero; each gets its own warning.
  const auto ran = run_process(argv, util::ChildOutput::kInherit);
  if (!ran) {
    TF_LOG(log::Level::Warn, kMenuBarLog, "failed to execute open command for support email",
           {"error", ran.error()});
    return;
  }
  // A failed open is only logged; the person sees nothing.
  if (ran->exit_code != 0) {
    TF_LOG(log::Level::Warn, kMenuBarLog, "failed to open support email in Mail",
           {"code", ran->exit_code});
  }
}

std::vector<MenuItem> build_menu(StatusBar& bar, const MenuBarSetup& setup) {
  std::vector<MenuItem> items;
  items.push_back(
      MenuItem{.title = version_label(setup.environment.app_version), .enabled = false});
  items.push_back(MenuItem{
      .title = "Support",
      .action = [&bar, run = setup.environment.run_process] {
        open_support_email(bar, run, kOnMacOs);
      },
      .command = "support",
  });
  // One item serves both routes: clicking asks through the save panel (nullopt), while the
  // terminal's "export PATH" passes the path straight on. An empty export action makes both do
  // nothing.
  items.push_back(MenuItem{
      .title = "Export Debug Logs...",
      .action =
          [export_logs = setup.export_debug_logs] {
            if (export_logs) export_logs(std::nullopt);
          },
      .command = "export",
      .argument_action =
          [export_logs = setup.export_debug_logs](std::string_view argument) {
            if (export_logs) export_logs(std::filesystem::path(argument));
          },
  });
  items.push_back(MenuItem{
      .title = "About",
      .action = [&bar] { open_url(bar, kAboutUrl); },
      .command = "about",
  });
  // The separator is added only when at least one of these items follows, so an empty group never
  // leaves two separators side by side.
  if (setup.permission_report || setup.login_item) {
    items.push_back(MenuItem{.separator = true});
    if (setup.permission_report) items.push_back(permission_menu_item(bar, setup.permission_report));
    if (setup.login_item) items.push_back(login_menu_item(bar, setup.login_item));
  }
  items.push_back(MenuItem{.separator = true});
  items.push_back(MenuItem{
      .title = "Quit",
      .action = [&bar] { bar.terminate(); },
      .key_equivalent = "q",
      .command = "quit",
  });
  return items;
}

void run_menu_bar_app(StatusBar& bar, StatusTitle& title, const MenuBarSetup& setup) {
  // Before the server thread, the first thread the process makes.
  if (setup.prepare_threads) setup.prepare_threads();
  // The endpoint comes first: nothing below (a slow update check, an alert
  // waiting for an answer) may keep the device waiting.
  if (setup.start_server) setup.start_server();
  title.attach(bar);
  bar.set_menu(build_menu(bar, setup));
  if (setup.check_accessibility) setup.check_accessibility();
  // The report is read once, at start; later changes show only through the menu item.
  if (setup.permission_report) alert_if_not_trusted(bar, setup.permission_report());
  if (setup.login_item) log_login_state(*setup.login_item);
  maybe_prompt_for_available_update(bar, setup.environment);
  // Blocks until the run loop ends, at Quit or when the terminal shell's input ends.
  bar.run();
}

}  // namespace tessaframe::shell
