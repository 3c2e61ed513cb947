// The menu's "Accessibility Permission…" and "Start at Login" items and the
// launch alert for a missing permission. The reasoning lives in the
// permission doctor; here is only what the person sees. Main thread only.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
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

// Added to kStartAtLoginTitle while the system waits for the person's
// approval.
inline constexpr std::string_view kNeedsApprovalSuffix = " (needs approval)";

// The Start at Login item's title and check mark for what the system
// reports: checked only when on; " (needs approval)" after the title while
// the system waits for the person; plain and unchecked when unreadable.
MenuItemState login_menu_state(const std::expected<LoginItemState, std::string>& state);

// Chosen: off turns on, on turns off, waiting for approval opens System
// Settings' Login Items instead (registering again would not approve it).
// The terminal's `login on|off` does the same (`on` while waiting for
// approval opens the settings), then tells the state read back from the
// system in an alert "Start at Login", as `login status` does. Failures show
// in an alert "Start at Login Failed". Title and check mark: login_menu_state
// of the state read each time the menu opens. Logged (target
// "shell::menu_bar"):
//   INFO "start at login changed" (state, enabled): only when the state read
//        after the change differs from the one read before it
//   WARN "failed changing start at login" (enabled, error)
//   INFO "opened login items settings"
//   WARN "failed opening login items settings" (error)
MenuItem login_menu_item(StatusBar& bar, std::shared_ptr<LoginItem> login);

// Logs the state at start (INFO "start at login": state, and enabled: whether
// it starts at login) and returns it; nullopt (and WARN "failed reading start
// at login") when unreadable.
std::optional<LoginItemState> log_login_state(LoginItem& login);

}  // namespace tessaframe::shell
