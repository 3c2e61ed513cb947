// The debug bundle: one zip for support with the helper's recent log lines,
// the device's console dump (or a record that it did not answer), the local
// endpoint's answers, a note and a manifest that says, artifact by artifact,
// what worked. Staged in a private folder of the temporary directory, which
// is removed on every path.
//
// Blocking: up to about 10 s (3.5 s for the device, 2 s per endpoint request,
// then the zip). Run it on one thread at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/export_clock.hpp"
#include "util/time.hpp"

namespace tessaframe::diagnostics {

inline constexpr std::string_view kBundleFolderName = "Tessaframe-debug";
inline constexpr std::string_view kStagingPrefix = "tessaframe-debug-export-";
inline constexpr std::string_view kHelperLogsArtifact = "helper/logs/tessaframe-helper-buffer.jsonl";
inline constexpr std::string_view kHealthArtifact = "runtime/health.json";
inline constexpr std::string_view kListWindowsArtifact = "runtime/list_windows.json";
inline constexpr std::string_view kListSnapshotsArtifact = "runtime/list_snapshots.json";
inline constexpr std::string_view kNotesArtifact = "notes/m4l_debug_capture.txt";
// The permission doctor's report, after the notes.
inline constexpr std::string_view kDoctorArtifact = "helper/doctor.json";
// The outline of the music application's main window, after the doctor's report.
inline constexpr std::string_view kWindowOutlineArtifact = "helper/live_window_outline.json";
inline constexpr std::string_view kManifestFileName = "manifest.json";

// "Tessaframe-debug-YYYYmmdd-HHMMSS.zip" in UTC; the first form uses now.
std::string default_export_filename();
std::string default_export_filename(util::Timestamp now);

// The note stored as kNotesArtifact, one line per entry, each ending in "\n".
std::string_view debug_capture_note();

using ZipWriter = std::function<std::expected<void, std::string>(
    const std::filesystem::path& bundle_root, const std::filesystem::path& destination)>;

// What the export reads from its surroundings. The defaults are the running
// process's; tests replace them.
struct ExportOptions {
  // The local listener as the server reported it ("127.0.0.1:7331",
  // "[::]:8080"); empty: the default address. Wildcards are asked on loopback.
  std::string server_address;
  // The installed version, nullopt when none can be read. Empty: the
  // version.json that core::bundle_app_version finds.
  std::function<std::optional<std::string>()> app_version;
  // Log lines, oldest first. Empty: the process-wide log buffer.
  std::function<std::vector<std::string>()> log_lines;
  // Parent of the staging folder. Empty: $TMPDIR, else /tmp.
  std::filesystem::path temp_directory;
  // Where the device looks. Empty: handshake_directory().
  std::filesystem::path handshake_directory;
  std::string curl_program = "curl";
  // The permission doctor's report as JSON, written as kDoctorArtifact.
  // Empty: the bundle has no such artifact.
  std::function<nlohmann::json()> doctor_report;
  // The outline of Live's main window as JSON, written as
  // kWindowOutlineArtifact. Empty: the bundle has no such artifact.
  std::function<nlohmann::json()> window_outline;
  // Empty: zip_bundle (ditto on macOS, libzip elsewhere).
  ZipWriter zip;
  // Null: the system's clocks.
  ExportClock* clock = nullptr;
};

// Writes the bundle to `destination`, replacing a file (or link) there; a
// directory there is refused. The error is the reason, for the user:
// "failed creating staging dir '<path>'", "failed creating bundle root
// '<path>'", "failed serializing debug manifest", "failed creating '<path>'",
// "failed writing '<path>'", "failed creating destination directory
// '<path>'", "failed replacing existing destination '<path>'", or the zip
// writer's error. Any other failure is recorded in the manifest and the
// export goes on.
std::expected<void, std::string> export_debug_bundle(const std::filesystem::path& destination,
                                                     const ExportOptions& options = {});

}  // namespace tessaframe::diagnostics
