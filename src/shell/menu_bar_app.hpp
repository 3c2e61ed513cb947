// The menu-bar application: what the process's main thread runs for the rest
// of its life. It starts the server, gives the status item its idle title and
// its menu (version label, Support, Export Debug Logs..., About, Quit),
// checks the Accessibility permission, runs the update check and then serves
// the menu until Quit.
//
// Everything here is portable: the StatusBar (AppKit on macOS, the terminal
// shell elsewhere) only shows what this code decides. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/login_item.hpp"
#include "shell/permission_items.hpp"
#include "shell/status_bar.hpp"
#include "shell/status_title.hpp"
#include "shell/update_check.hpp"

namespace tessaframe::shell {

inline constexpr std::string_view kSupportEmailAddress = "support@tessaframe.app";
inline constexpr std::string_view kAboutUrl = "https://tessaframe.app/tessaframe/";
inline constexpr std::string_view kVersionUnavailableLabel = "Version: unavailable";

// The debug-log export: nullopt asks for the destination with the save
// panel; a path (the terminal's "export PATH") is taken as it is.
using ExportAction = std::function<void(std::optional<std::filesystem::path> destination)>;

struct MenuBarSetup {
  // Step 0, before any thread of the process starts: tells the platform's UI
  // framework that the process is multithreaded (Cocoa's NSThread on macOS).
  std::function<void()> prepare_threads{};
  // Step 1: starts the server thread and returns at once.
  std::function<void()> start_server{};
  // Logs whether the Accessibility permission is there; asks for it once.
  std::function<void()> check_accessibility{};
  // The permission doctor's report as it is now: the "Accessibility
  // Permission…" item and, when not trusted, one alert at start. Empty: neither.
  PermissionReportSource permission_report{};
  // Start at Login: the item and the state logged at start. Null: neither.
  std::shared_ptr<LoginItem> login_item{};
  ExportAction export_debug_logs{};
  // The installed version (the label), curl and the manifest URL (the
  // update check), `open` (Support); default_update_check() outside tests.
  UpdateCheck environment = default_update_check();
};

// Runs the start-up steps in order (threads prepared, server, idle title,
// menu, permission check and its alert, the start-at-login state, update
// check) and then bar.run(); returns when that returns (the
// terminal shell's run loop ends at the end of a terminal's input).
// `title` gets `bar` as its status item.
void run_menu_bar_app(StatusBar& bar, StatusTitle& title, const MenuBarSetup& setup);

// The menu, top to bottom. The version label is read once, here: on failure
// it reads "Version: unavailable" and ERROR "failed to load menu version
// label" (error) is logged.
std::vector<MenuItem> build_menu(StatusBar& bar, const MenuBarSetup& setup);

// "mailto:" followed by kSupportEmailAddress.
std::string support_email_url();

// The mail program's command on macOS: `open -a Mail mailto:...`.
std::vector<std::string> support_email_command();

// Opens a mail to the support address. On macOS (`on_macos`) it runs
// support_email_command, inheriting standard input and output, and waits for
// it. Logged (target "shell::menu_bar"):
//   WARN "failed to execute open command for support email" (error)
//   WARN "failed to open support email in Mail" (code: exit code, -1 for a signal)
// Elsewhere there is no Mail to name: the link is opened like every other
// URL, with open_url on `bar` (the terminal shell prints "open: <url>" and
// hands it to xdg-open), and logged as open_url logs.
void open_support_email(StatusBar& bar, const ProcessRunner& run_process, bool on_macos);

}  // namespace tessaframe::shell
