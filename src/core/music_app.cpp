/*
 * Implements the name tests that tell the music application apart and that match applications by a
 * caller's name. All case folding is ASCII only, and only some of the tests trim.
 */
#include "core/music_app.hpp"

#include <string>

#include "util/text.hpp"

namespace tessaframe::core {

bool is_live_app_name(std::string_view name) {
  const std::string_view trimmed = util::trim(name);
  return util::equals_ascii_folded(trimmed, "live") ||
         util::contains_ascii_folded(trimmed, "ableton");
}

bool is_live_running_application(std::string_view localized_name,
                                 std::string_view bundle_identifier) {
  return util::equals_ascii_folded(localized_name, "live") ||
         util::contains_ascii_folded(localized_name, "ableton live") ||
         util::contains_ascii_folded(bundle_identifier, "ableton.live");
}

// Only the asked name is trimmed, while the running name is lowered as it is. Stray spaces around
// the running name therefore defeat equality, but not containment of the target.
bool app_name_matches_loosely(std::string_view running_name, std::string_view asked) {
  const std::string name = util::ascii_lower(running_name);
  const std::string target = util::ascii_lower(util::trim(asked));
  return name == target || util::contains(name, target) || util::contains(target, name);
}

bool app_name_matches_exactly(std::string_view running_name, std::string_view asked) {
  return util::ascii_lower(running_name) == util::ascii_lower(util::trim(asked));
}

}  // namespace tessaframe::core
