// The installed version of the helper, read from "version.json". Two readings
// differ on purpose: the menu's label and the update check take the file as
// a release manifest (strict: every known member must have its type), the
// debug bundle's manifest takes any JSON object with a string "version", so
// that a support bundle still names the version when the file is odd.
//
// Thread-safe; reads the file system on every call.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaframe::core {

inline constexpr std::string_view kAppVersionUnavailable =
    "version.json missing or invalid; cannot determine local app version (no fallback configured)";

// Where version.json may be, in order: inside an application bundle
// (<executable>/../../Resources/version.json), next to the executable, then
// "version.json" relative to the working directory. The two executable-based
// places are left out when `executable` is nullopt or has no such directory.
std::vector<std::filesystem::path> app_version_candidates(
    const std::optional<std::filesystem::path>& executable);

// The running executable's path, or nullopt when the system does not say.
std::optional<std::filesystem::path> executable_path();

// The first candidate that holds a readable manifest with a version that is
// not blank, trimmed. A missing or unreadable file, invalid JSON, a wrong
// shape or a blank version moves on to the next; when none yields a version
// the error is kAppVersionUnavailable.
std::expected<std::string, std::string> current_app_version_from(
    std::span<const std::filesystem::path> candidates);

// current_app_version_from(app_version_candidates(executable_path())).
std::expected<std::string, std::string> current_app_version();

// The debug bundle's reading: the first candidate that is any JSON object
// whose "version" is a string that is not blank, trimmed. Other members are
// not looked at; everything else moves on to the next candidate. nullopt
// when none yields a version.
std::optional<std::string> bundle_app_version_from(
    std::span<const std::filesystem::path> candidates);

// bundle_app_version_from(app_version_candidates(executable_path())).
std::optional<std::string> bundle_app_version();

}  // namespace tessaframe::core
