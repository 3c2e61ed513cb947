#pragma once

#include <string_view>

namespace tessaframe::shell {

// The shell's log targets; several sources write under the same one.
inline constexpr std::string_view kMenuBarLog = "shell::menu_bar";
inline constexpr std::string_view kUpdateCheckLog = "shell::update_check";
inline constexpr std::string_view kTerminalShellLog = "shell::terminal_shell";
inline constexpr std::string_view kExportLog = "diagnostics";

}  // namespace tessaframe::shell
