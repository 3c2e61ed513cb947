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

bool change_login(StatusBar& bar, LoginItem& login, bool enabled) {
  const auto before = login.enabled();
  const auto changed = login.set_enabled(enabled);
  if (changed) {
    // "login on" twice changes nothing the second time: no line for it.
    if (!before || *before != enabled) {
      TF_LOG(log::Level::Info, kMenuBarLog, "start at login changed", {"enabled", enabled});
    }
    return true;
  }
  TF_LOG(log::Level::Warn, kMenuBarLog, "failed changing start at login", {"enabled", enabled},
         {"error", changed.error()});
  show_message_alert(bar, kLoginFailedTitle,
                     std::string("Could not turn Start at Login ") + (enabled ? "on" : "off") +
                         ".\n\n" + changed.error());
  return false;
}

void tell_login_state(StatusBar& bar, LoginItem& login) {
  const auto state = login.enabled();
  if (!state) {
    show_message_alert(bar, kLoginFailedTitle, "Could not read Start at Login.\n\n" + state.error());
    return;
  }
  show_message_alert(bar, kStartAtLoginTitle,
                     std::string("Start at Login is ") + (*state ? "on." : "off."));
}

}  // namespace

void show_permission_report(StatusBar& bar, const PermissionReport& report) {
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
  if (bar.run_alert(alert) == kAlertFirstButton) open_url(bar, report.settings_url);
}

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

MenuItem login_menu_item(StatusBar& bar, std::shared_ptr<LoginItem> login) {
  return MenuItem{
      .title = std::string(kStartAtLoginTitle),
      .action =
          [&bar, login] {
            const auto state = login->enabled();
            if (!state) {
              show_message_alert(bar, kLoginFailedTitle,
                                 "Could not read Start at Login.\n\n" + state.error());
              return;
            }
            change_login(bar, *login, !*state);
          },
      .command = "login",
      .argument_action =
          [&bar, login](std::string_view argument) {
            const std::string word = util::ascii_lower(argument);
            if (word == "on" || word == "off") {
              if (!change_login(bar, *login, word == "on")) return;
            } else if (word != "status") {
              show_message_alert(bar, kStartAtLoginTitle,
                                 "Type \"login on\", \"login off\" or \"login status\".");
              return;
            }
            tell_login_state(bar, *login);
          },
      .argument_name = "on|off|status",
      .checked =
          [login] {
            const auto state = login->enabled();
            return state && *state;
          },
  };
}

std::optional<bool> log_login_state(LoginItem& login) {
  const auto state = login.enabled();
  if (!state) {
    TF_LOG(log::Level::Warn, kMenuBarLog, "failed reading start at login", {"error", state.error()});
    return std::nullopt;
  }
  TF_LOG(log::Level::Info, kMenuBarLog, "start at login", {"enabled", *state});
  return *state;
}

}  // namespace tessaframe::shell
