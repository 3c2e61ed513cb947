// The menu's "Accessibility Permission…" and "Start at Login" items and the
// launch alert for a missing permission. The reasoning lives in the
// permission doctor; here is only what the person sees. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/login_item.hpp"
#include "shell/status_bar.hpp"

namespace tessaframe::shell {

inline constexpr std::string_view kPermissionItemTitle = "Accessibility Permission\u2026";
inline constexpr std::string_view kStartAtLoginTitle = "Start at Login";
inline constexpr std::string_view kOpenSettingsButton = "Open Settings";

// What the doctor found, as the shell shows it.
struct PermissionReport {
  bool trusted = false;
  // Every fact and the steps, one a line.
  std::string text{};
  // The System Settings pane to open.
  std::string settings_url{};
};
using PermissionReportSource = std::function<PermissionReport()>;

// Shows the report; "Open Settings" opens the pane when not trusted.
void show_permission_report(StatusBar& bar, const PermissionReport& report);

// At start: when not trusted, one alert with "Open Settings" and "Later".
void alert_if_not_trusted(StatusBar& bar, const PermissionReport& report);

// Chosen (menu or `doctor`): the report as it is now.
MenuItem permission_menu_item(StatusBar& bar, PermissionReportSource report);

// Chosen: toggles, failures in an alert "Start at Login Failed". The
// terminal's `login on|off|status` answers with an alert "Start at Login"
// that tells the state. Checked while the system reports it on.
MenuItem login_menu_item(StatusBar& bar, std::shared_ptr<LoginItem> login);

// Logs the state at start (INFO "start at login", enabled) and returns it;
// nullopt (and WARN "failed reading start at login") when unreadable.
std::optional<bool> log_login_state(LoginItem& login);

}  // namespace tessaframe::shell
