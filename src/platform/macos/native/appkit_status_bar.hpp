// The StatusBar boundary over AppKit, through the Objective-C runtime.
//
// Made once, on the main thread, which it then owns: every member but
// set_title must be called there. The autorelease pool, application, status
// item, menu and controller it creates live for the process. A missing AppKit
// class, or a controller class that cannot be declared, stops the process
// with a log line naming it.
#pragma once

#include <memory>
#include <string_view>

#include "shell/status_bar.hpp"

namespace tessaframe::platform::macos::native {

// An accessory application (no Dock icon) with a variable-length status
// item titled `initial_title`.
std::unique_ptr<shell::StatusBar> make_appkit_status_bar(std::string_view initial_title);

}  // namespace tessaframe::platform::macos::native
