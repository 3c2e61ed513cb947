// The once-per-launch update check: ask the release server for its manifest
// with curl and, when it names a newer version than the installed one, offer
// the download in a modal alert.
//
// Main thread only (it may show an alert). Nothing here is fatal or shown to
// the user on failure; each outcome has its log line (target
// "shell::update_check"):
//   ERROR "local app version is unavailable; update check aborted" (error)
//   WARN  "update check request failed" (exit_code, stderr)  curl exited non-zero
//   WARN  "update check failed" (error)  curl did not start, or the answer is
//         not a manifest: "failed to execute curl for update check: <cause>",
//         "failed to parse update manifest JSON: <reader message>"
//   WARN  "update manifest is missing a version"
//   WARN  "new version found but download URL was missing in manifest"
//   INFO  "new helper update available" (current_version, latest_version)
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/release_manifest.hpp"
#include "shell/process_runner.hpp"
#include "shell/status_bar.hpp"

namespace tessaframe::shell {

inline constexpr std::string_view kUpdateUrlEnvVar = "VELLORAN_UPDATE_URL";
inline constexpr std::string_view kDefaultManifestUrl =
    "https://releases.tessaframe.app/downloads/tessaframe/release/version.json";

inline constexpr std::string_view kUpdateAlertTitle = "Tessaframe Update Available";
inline constexpr std::string_view kDownloadButton = "Download";
inline constexpr std::string_view kRemindLaterButton = "Remind me later";

// The installed version; core::current_app_version outside tests.
using VersionSource = std::function<std::expected<std::string, std::string>()>;

struct AvailableUpdate {
  std::string version;       // the manifest's, trimmed
  std::string download_url;  // chosen by choose_download_url
};

// Everything the check reads from its surroundings.
struct UpdateCheck {
  VersionSource app_version{};
  ProcessRunner run_process{};
  std::string manifest_url{};
};

// The manifest URL: VELLORAN_UPDATE_URL when it is set to an http or https
// URL, kDefaultManifestUrl otherwise (an unusable value is logged with WARN
// "ignoring VELLORAN_UPDATE_URL that is not an http or https URL" and not
// passed to curl, where it could read as an option).
std::string update_manifest_url();

// The check with the real version file, curl and update_manifest_url().
UpdateCheck default_update_check();

// curl's arguments, exactly: --silent --show-error --location --fail
// --max-time 4 --connect-timeout 2 --header "Accept: application/json"
// --user-agent "Tessaframe/<current>" <url>.
std::vector<std::string> curl_arguments(std::string_view current_version, std::string_view url);

// The manifest, or nullopt when curl exited non-zero (already logged), or
// the error text of a failed check.
std::expected<std::optional<core::ReleaseManifest>, std::string> fetch_release_manifest(
    std::string_view current_version, const UpdateCheck& check);

// A newer version with its download URL; nullopt when there is none to offer
// (not newer, or logged: request failed, blank version, no usable URL); or
// the error text of a failed check.
std::expected<std::optional<AvailableUpdate>, std::string> fetch_available_update(
    std::string_view current_version, const UpdateCheck& check);

// The alert: "Tessaframe Update Available", "Version <latest> is
// available.\nYou are running <current>.", buttons "Download" and "Remind me
// later"; "Download" opens the download URL.
void show_available_update_prompt(StatusBar& bar, const AvailableUpdate& update,
                                  std::string_view current_version);

// The whole check, logged as listed above.
void maybe_prompt_for_available_update(StatusBar& bar, const UpdateCheck& check);

}  // namespace tessaframe::shell
