// How layouts and live windows are compared: which applications are the
// music application ("Live"), which windows are plug-in windows, the title key
// that groups same-titled windows and the metadata a recall needs. Window ids
// are read with core::decode_window_id. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/models.hpp"
#include "core/music_app.hpp"

namespace tessaframe::ipc::commands {

// The music application's rule for stored names lives with the other such rules.
using core::is_live_app_name;

// A plug-in window title: the trimmed title contains "/".
bool is_plugin_window_title(std::string_view title);
bool is_live_plugin_window(const core::WindowInfo& window);

std::string normalize_plugin_window_title_key(std::string_view title);
std::string canonicalize_title_key_part(std::string_view part);

// Nothing when the window carries what a recall needs, else the first failure message.
std::optional<std::string> validate_plugin_window_metadata(const core::LayoutWindowState& window);

}  // namespace tessaframe::ipc::commands
