/*
 * Turns open_url outcomes into warnings and wraps a plain one-button alert; neither returns
 * anything to its callers.
 */
#include "shell/menu_bar_helpers.hpp"

#include <string>

#include "log/log.hpp"
#include "shell/log_targets.hpp"

namespace tessaframe::shell {

void open_url(StatusBar& bar, std::string_view url) {
  // Every outcome is handled, and each failure gets a distinct message carrying the URL, so logs
  // tell apart a malformed URL, a missing opener and a refusal.
  switch (bar.open_url(url)) {
    case OpenUrlOutcome::kOpened:
      return;
    case OpenUrlOutcome::kInvalidUrl:
      TF_LOG(log::Level::Warn, kMenuBarLog, "failed to create NSURL", {"url", url});
      return;
    case OpenUrlOutcome::kNoWorkspace:
      TF_LOG(log::Level::Warn, kMenuBarLog, "failed to access NSWorkspace", {"url", url});
      return;
    case OpenUrlOutcome::kRefused:
      TF_LOG(log::Level::Warn, kMenuBarLog, "failed to open URL", {"url", url});
      return;
  }
}

void show_message_alert(StatusBar& bar, std::string_view title, std::string_view message) {
  // Only the message texts and the single OK button are set; every other Alert field keeps its
  // default.
  bar.run_alert(Alert{
      .message_text = std::string(title),
      .informative_text = std::string(message),
      .buttons = {"OK"},
  });
}

}  // namespace tessaframe::shell
