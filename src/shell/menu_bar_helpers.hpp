// Small menu-bar helpers that the menu, the update check and the export flow
// share. Main thread only, like the StatusBar calls they make.
#pragma once

#include <string_view>

#include "shell/status_bar.hpp"

namespace tessaframe::shell {

// Hands `url` to the system's default handler. Failures are logged (target
// "shell::menu_bar", field url), never returned:
//   WARN "failed to create NSURL"        the text is not a URL
//   WARN "failed to access NSWorkspace"  the system's opener is not there
//   WARN "failed to open URL"            the opener refused it
void open_url(StatusBar& bar, std::string_view url);

// A modal alert with `title` as its message text, `message` as informative
// text and one button "OK"; returns when it is closed.
void show_message_alert(StatusBar& bar, std::string_view title, std::string_view message);

}  // namespace tessaframe::shell
