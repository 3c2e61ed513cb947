// The installed version of the helper, read from "version.json" (a release
// manifest with at least "version"). The menu's version label, the update
// check and the debug bundle's manifest all show this one value.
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

}  // namespace tessaframe::core
