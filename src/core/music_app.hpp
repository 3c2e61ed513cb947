// The ways of telling the music application ("Live") from other applications.
// They differ on purpose, each fitted to the text it looks at, and live here
// side by side so that a change to one is made knowing the others. All fold
// ASCII letters only. Pure functions; thread-safe.
#pragma once

#include <string_view>

namespace tessaframe::core {

// The name a listing gave a window's application, as stored in layouts: after
// trimming, exactly "live" or anything containing "ableton". Decides which
// layout windows a recall restores and which open windows are plug-in windows.
bool is_live_app_name(std::string_view name);

// A running application as the workspace reports it: its name, untrimmed, is
// exactly "live" or contains "ableton live", or its bundle identifier contains
// "ableton.live". Finds the process whose window tree holds the device chain.
bool is_live_running_application(std::string_view localized_name,
                                 std::string_view bundle_identifier);

// Looking an application up by a name a caller gave: the running
// application's name and the asked-for name (trimmed) are equal, or either
// contains the other. Callers pass a non-blank `asked`.
bool app_name_matches_loosely(std::string_view running_name, std::string_view asked);
// The stricter half of it, which wins over containment: the names are equal
// once the asked-for one is trimmed.
bool app_name_matches_exactly(std::string_view running_name, std::string_view asked);

// Whether a lookup by this name means the music application itself. Such a
// lookup takes the process is_live_running_application identifies, never the
// first application whose name merely contains "live" ("Olive", "Deliveries").
// Names as layouts store them, so the rule is is_live_app_name's.
inline bool names_music_app(std::string_view asked) { return is_live_app_name(asked); }

// The name under which the Accessibility layer looks the music application up.
inline constexpr std::string_view kLiveLookupName = "Live";

}  // namespace tessaframe::core
