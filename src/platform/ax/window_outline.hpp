// What the helper sees of the music application's main window, bounded and
// plain, for a person to read: roles, subroles, identifiers, value types, the
// first characters of each text, frames. The debug bundle carries it, so that
// a user's bundle shows support how this Live looks to the helper (which
// wrench texts and identifiers it has, whether its value is a number, text or
// boolean); `scripts/dev mac-check` prints it beside a few live checks.
//
// Synchronous, reads only (apart from mac_check's one AXFrontmost write); run
// on a blocking worker or a thread of its own. Every reference is released on
// every path.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ax/api.hpp"
#include "platform/ax/displays.hpp"

namespace tessaframe::platform::ax {

struct OutlineLimits {
  int max_depth = 12;
  std::size_t max_elements = 600;
  std::size_t text_chars = 80;  // Unicode scalars kept of each text
};

// {"live": {"pid", "name", "hidden", "windows": [title...]}, "main_window":
// {"title", "frame", "elements", "truncated", "tree": {...}}} or {"live":
// null} when the music application does not run. Each tree node: "role",
// "subrole", "identifier", "title", "description", "help", "value",
// "value_type" ("string", "number", "boolean", "point", "size", "element",
// "array", "other", "none"), "frame" [x, y, w, h], "children". Members that
// could not be read are left out; "truncated" says the bounds were reached.
nlohmann::json live_window_outline(ax::Api& api, const OutlineLimits& limits = {});

// The first run on a Mac: the outline plus what only a running Live can
// answer: every check box's identifier, texts and value type; how many
// elements the main window holds and how long counting them took; where the
// one click into the device chain would land and whether Live's hit test
// finds the main window there (what the opening asks before it clicks); AXHidden; the displays and their usable parts; whether
// writing AXFrontmost brought Live forward (read back within 500 ms).
std::string mac_check_report(ax::Api& api, Displays* displays);

}  // namespace tessaframe::platform::ax
