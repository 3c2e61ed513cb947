/*
 * Builds the alerts and menu items for the Accessibility permission and for Start at Login,
 * turning a PermissionReport or a LoginItem's state into alerts, menu titles and log lines. On the
 * permission side the report source is called each time the item is chosen. "Open Settings" passes
 * report.settings_url to open_url when the first button is pressed. On the login side the
 * LoginItem state is read before acting: one choice turns off to on, turns on to off, or sends a
 * waiting registration to System Settings. The terminal's argument form does the same, then
 * reports the state read back. Change and settings helpers log a WARN and show an alert on
 * failure, and return whether they succeeded so callers can stop early.
 */
#include "shell/permission_items.hpp"

#include <optional>
#include <utility>

#include "log/log.hpp"
#include "shell/log_targets.hpp"
#include "shell/menu_bar_helpers.hpp"
#include "util/text.hpp"

namespace tessaframe::shell {

namespace {

constexpr std::string_view kLoginFailedTitle = "Start at Login Failed";

using ReadLoginState = std::expected<LoginItemState, std::string>;

// A failed earlier read still leads to a log line when the later read succeeds, because there is
// nothing to compare against.
void log_login_change(const ReadLoginState& before, const ReadLoginState& after) {
  // "login on" twice, or a registration that stays waiting for approval,
  // changes nothing: no line for it.
  if (!after || (before && *before == *after)) return;
  TF_LOG(log::Level::Info, kMenuBarLog, "start at login changed",
         {"state", login_item_state_name(*after)}, {"enabled", *after == LoginItemState::kOn});
}

// Reads the state before asking for the change so log_login_change can compare it with a second
// read afterward. It returns false only after alerting, and the terminal path uses that to skip
// its status report.
bool change_login(StatusBar& bar, LoginItem& login, bool enabled) {
  const ReadLoginState before = login.state();
  const auto changed = login.set_enabled(enabled);
  if (changed) {
    log_login_change(before, login.state());
    return true;
  }
  TF_LOG(log::Level::Warn, kMenuBarLog, "failed changing start at login", {"enabled", enabled},
         {"error", changed.error()});
  // With enabled true the alert reads "Could not turn Start at Login on.", a blank line, then the
  // error text.
  show_message_alert(bar, kLoginFailedTitle,
                     std::string("Could not turn Start at Login ") + (enabled ? "on" : "off") +
                         ".\n\n" + changed.error());
  return false;
}

// Only the person can approve the item, and only there.
bool open_login_settings(StatusBar& bar, LoginItem& login) {
  // The state is not read again here; on the terminal path tell_login_state reads it afterward.
  const auto opened = login.open_settings();
  if (opened) {
    TF_LOG(log::Level::Info, kMenuBarLog, "opened login items settings");
    return true;
  }
  TF_LOG(log::Level::Warn, kMenuBarLog, "failed opening login items settings",
         {"error", opened.error()});
  show_message_alert(
      bar, kLoginFailedTitle,
      "Could not open System Settings > General > Login Items.\n\n" + opened.error());
  return false;
}

// Reads the state afresh rather than assuming a change took, so the alert shows what the system
// reports now. A read error goes under the Failed title instead.
void tell_login_state(StatusBar& bar, LoginItem& login) {
  const auto state = login.state();
  if (!state) {
    show_message_alert(bar, kLoginFailedTitle, "Could not read Start at Login.\n\n" + state.error());
    return;
  }
  std::string text;
  switch (*state) {
    case LoginItemState::kOff:
      text = "Start at Login is off.";
      break;
    case LoginItemState::kOn:
      text = "Start at Login is on.";
      break;
    case LoginItemState::kNeedsApproval:
      text =
          "Start at Login needs your approval: switch Tessaframe on in System Settings > General "
          "> Login Items.";
      break;
  }
  show_message_alert(bar, kStartAtLoginTitle, text);
}

}  // namespace

void show_permission_report(StatusBar& bar, const PermissionReport& report) {
  // When trusted there is only an OK button, so the answer is ignored. Otherwise "Open Settings"
  // is placed first so it is the default and matches kAlertFirstButton (1000).
  Alert alert{.message_text = "Accessibility Permission", .informative_text = report.text};
  if (report.trusted) {
    alert.buttons = {"OK"};
    bar.run_alert(alert);
    return;
  }
  alert.buttons = {std::string(kOpenSettingsButton), "OK"};
  if (bar.run_alert(alert) == kAlertFirstButton) open_url(bar, report.settings_url);
}

void alert_if_not_trusted(StatusBar& bar, const PermissionReport& report) {
  if (report.trusted) return;
  const Alert alert{
      .message_text = "Tessaframe needs the Accessibility permission",
      .informative_text = report.text,
      .buttons = {std::string(kOpenSettingsButton), "Later"},
  };
  // Any other answer, "Later", just closes the alert; the menu item can show the report again.
  if (bar.run_alert(alert) == kAlertFirstButton) open_url(bar, report.settings_url);
}

// bar is captured by reference, so the StatusBar must outlive the item. The source is moved in and
// called on each choice, and an empty source makes the choice do nothing.
MenuItem permission_menu_item(StatusBar& bar, PermissionReportSource report) {
  return MenuItem{
      .title = std::string(kPermissionItemTitle),
      .action =
          [&bar, report = std::move(report)] {
            if (report) show_permission_report(bar, report());
          },
      .command = "doctor",
  };
}

MenuItemState login_menu_state(const std::expected<LoginItemState, std::string>& state) {
  MenuItemState shown{.title = std::string(kStartAtLoginTitle)};
  if (!state) return shown;
  shown.checked = *state == LoginItemState::kOn;
  if (*state == LoginItemState::kNeedsApproval) shown.title += kNeedsApprovalSuffix;
  return shown;
}

// All three lambdas copy the shared_ptr, so the LoginItem lives as long as any of them.
MenuItem login_menu_item(StatusBar& bar, std::shared_ptr<LoginItem> login) {
  return MenuItem{
      .title = std::string(kStartAtLoginTitle),
      .action =
          [&bar, login] {
            const auto state = login->state();
            if (!state) {
              show_message_alert(bar, kLoginFailedTitle,
                                 "Could not read Start at Login.\n\n" + state.error());
              return;
            }
            switch (*state) {
              case LoginItemState::kOff:
                change_login(bar, *login, true);
                return;
              case LoginItemState::kOn:
                change_login(bar, *login, false);
                return;
              case LoginItemState::kNeedsApproval:
                open_login_settings(bar, *login);
                return;
            }
          },
      .command = "login",
      .argument_action =
          [&bar, login](std::string_view argument) {
            // Lowercasing makes "On" and "ON" equal to "on".
            const std::string word = util::ascii_lower(argument);
            if (word == "on") {
              const auto state = login->state();
              // Only a successful read of kNeedsApproval diverts to the settings pane. A failed
              // read still tries change_login(true).
              const bool done = state && *state == LoginItemState::kNeedsApproval
                                    ? open_login_settings(bar, *login)
                                    : change_login(bar, *login, true);
              // The failure alert has already been shown, so no status alert follows it.
              if (!done) return;
            } else if (word == "off") {
              if (!change_login(bar, *login, false)) return;
            } else if (word != "status") {
              show_message_alert(bar, kStartAtLoginTitle,
                                 "Type \"login on\", \"login off\" or \"login status\".");
              return;
            }
            tell_login_state(bar, *login);
          },
      .argument_name = "on|off|status",
      .state = [login] { return login_menu_state(login->state()); },
  };
}

// A read error is logged and mapped to nullopt rather than passed on, so callers at start only see
// whether a state is known.
std::optional<LoginItemState> log_login_state(LoginItem& login) {
  const auto state = login.state();
  if (!state) {
    TF_LOG(log::Level::Warn, kMenuBarLog, "failed reading start at login", {"error", state.error()});
    return std::nullopt;
  }
  TF_LOG(log::Level::Info, kMenuBarLog, "start at login", {"state", login_item_state_name(*state)},
         {"enabled", *state == LoginItemState::kOn});
  return *state;
}

}  // namespace tessaframe::shell
