// How layouts and live windows are compared: which applications are the
// music application ("Live"), which windows are plug-in windows, the title key
// that groups same-titled windows, the metadata a recall needs, and the
// decoding of application and title from a stored window id. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/models.hpp"

namespace tessaframe::ipc::commands {

bool is_live_app_name(std::string_view name);
// A plug-in window title: the trimmed title contains "/".
bool is_plugin_window_title(std::string_view title);
bool is_live_plugin_window(const core::WindowInfo& window);

std::string normalize_plugin_window_title_key(std::string_view title);
std::string canonicalize_title_key_part(std::string_view part);

// Nothing when the window carries what a recall needs, else the first failure message.
std::optional<std::string> validate_plugin_window_metadata(const core::LayoutWindowState& window);

// (application name, title) from "{app}:{title}:{index}", or nothing.
std::optional<std::pair<std::string, std::string>> decode_window_id(std::string_view window_id);

}  // namespace tessaframe::ipc::commands
