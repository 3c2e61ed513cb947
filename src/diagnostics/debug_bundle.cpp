/*
 * Runs the debug export from start to end. It makes a uniquely prefixed staging folder, creates
 * the bundle root inside it, and fills one BundleManifest as each collector writes its artifact in
 * a fixed order: helper logs, the device console dump, three endpoint answers, the notes, then the
 * optional doctor report and window outline. A collector's failure is only recorded in the
 * manifest. Only staging, creating the bundle root, writing the manifest, clearing the destination
 * and zipping end the export with an error. ExportOptions supplies each outside dependency, and an
 * empty member falls back to the process default.
 */
#include "diagnostics/debug_bundle.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/app_version.hpp"
#include "diagnostics/bundle_files.hpp"
#include "diagnostics/bundle_manifest.hpp"
#include "diagnostics/device_handshake.hpp"
#include "diagnostics/doctor_artifact.hpp"
#include "diagnostics/log_buffer.hpp"
#include "diagnostics/runtime_artifacts.hpp"
#include "diagnostics/staging_dir.hpp"
#include "diagnostics/zip_writer.hpp"

namespace tessaframe::diagnostics {

namespace {

namespace fs = std::filesystem;

fs::path system_temp_directory() {
  // An unset or empty TMPDIR falls back to /tmp.
  const char* dir = std::getenv("TMPDIR");
  return (dir != nullptr && *dir != '\0') ? fs::path(dir) : fs::path("/tmp");
}

std::optional<std::string> installed_version(const ExportOptions& options) {
  // A set callback wins even when it returns nullopt, and the version file is then not read.
  if (options.app_version) return options.app_version();
  return core::bundle_app_version();
}

void collect_helper_logs(const fs::path& bundle_root, BundleManifest& manifest,
                         const ExportOptions& options) {
  // Every line gets its own newline, the last one included, so an empty list writes an empty file
  // that is still marked ok.
  const std::vector<std::string> lines = options.log_lines ? options.log_lines() : snapshot_lines();
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  const std::string artifact(kHelperLogsArtifact);
  if (auto written = write_text_file(bundle_root / kHelperLogsArtifact, text); !written) {
    manifest.mark_error(artifact, "failed writing helper in-memory logs: " + written.error());
  } else {
    manifest.mark_ok(artifact);
  }
}

void collect_notes(const fs::path& bundle_root, BundleManifest& manifest) {
  const std::string artifact(kNotesArtifact);
  if (auto written = write_text_file(bundle_root / kNotesArtifact, debug_capture_note());
      !written) {
    manifest.mark_error(artifact, "failed writing notes artifact '" + artifact + "': " +
                                      written.error());
  } else {
    manifest.mark_ok(artifact);
  }
}

std::expected<void, std::string> write_manifest(const fs::path& bundle_root,
                                                const BundleManifest& manifest) {
  auto text = manifest.render();
  if (!text) return std::unexpected(text.error());
  const fs::path path = bundle_root / kManifestFileName;
  std::error_code error;
  // manifest.json sits directly in bundle_root, which already exists, so this call normally just
  // succeeds.
  fs::create_directories(path.parent_path(), error);
  if (error) return std::unexpected("failed creating '" + path.parent_path().string() + "'");
  if (!write_file(path, *text)) return std::unexpected("failed writing '" + path.string() + "'");
  return {};
}

std::expected<void, std::string> clear_destination(const fs::path& destination) {
  std::error_code error;
  if (destination.has_parent_path()) {
    fs::create_directories(destination.parent_path(), error);
    if (error) {
      return std::unexpected("failed creating destination directory '" +
                             destination.parent_path().string() + "'");
    }
  }
  const auto status = fs::symlink_status(destination, error);
  // symlink_status sets an error when the path is missing. That case is accepted, and only other
  // errors stop the export.
  if (error && status.type() != fs::file_type::not_found) {
    return std::unexpected("failed replacing existing destination '" + destination.string() + "'");
  }
  // A file or a link goes; a directory is refused rather than emptied.
  if (status.type() != fs::file_type::not_found && ::unlink(destination.c_str()) != 0) {
    return std::unexpected("failed replacing existing destination '" + destination.string() + "'");
  }
  return {};
}

}  // namespace

std::string default_export_filename() { return default_export_filename(util::now_utc()); }

std::string default_export_filename(util::Timestamp now) {
  using namespace std::chrono;
  // The time is floored to whole seconds, then to days. A time 3725 s after midnight gives hours
  // 1, minutes 2 and seconds 5, written as "-010205".
  const auto secs = floor<seconds>(now);
  const auto days = floor<std::chrono::days>(secs);
  const year_month_day ymd{days};
  const hh_mm_ss<seconds> hms{secs - days};
  char buffer[64];
  // Month and day are cast to unsigned to match %02u. Year and the time fields are cast to int to
  // match %04d and %02d.
  std::snprintf(buffer, sizeof buffer, "Tessaframe-debug-%04d%02u%02u-%02d%02d%02d.zip",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buffer;
}

std::string_view debug_capture_note() {
  return "This export requests a one-time debug dump from the running M4L device.\n"
         "If M4L responds in time, current velloran_ipc console lines are saved to "
         "m4l/console_dump.redacted.json.\n"
         "If M4L is not loaded/running, m4l/console_dump.redacted.json is still written with "
         "status=no_response and empty lines.\n"
         "Helper logs in this bundle are in-memory session logs exported on demand; they are not "
         "persisted to disk during normal runtime.\n"
         "The export also includes the helper's runtime diagnostics: its local endpoint's answers "
         "to /health, list_windows and list_snapshots, under runtime/.\n";
}

std::expected<void, std::string> export_debug_bundle(const fs::path& destination,
                                                     const ExportOptions& options) {
  // Every timestamp and wait below goes through this one clock. A test clock therefore controls
  // the staging name, the manifest time and the device deadline together.
  ExportClock& clock = options.clock != nullptr ? *options.clock : system_export_clock();

  const fs::path temp_parent =
      options.temp_directory.empty() ? system_temp_directory() : options.temp_directory;
  // The prefix is the staging prefix, the wall time in milliseconds, the process id and a trailing
  // '-'. With 5000 ms and pid 42 it ends in "5000-42-".
  const std::string prefix = std::string(kStagingPrefix) +
                             std::to_string(unix_millis(clock.wall_now())) + "-" +
                             std::to_string(::getpid()) + "-";
  auto staging = create_staging_dir(temp_parent, prefix);
  if (!staging) return std::unexpected(staging.error());

  const fs::path bundle_root = staging->path() / kBundleFolderName;
  std::error_code error;
  // create_directory returns false when the folder already exists, and that case is refused too.
  if (!fs::create_directory(bundle_root, error) || error) {
    return std::unexpected("failed creating bundle root '" + bundle_root.string() + "'");
  }

  // This is a second wall_now read, taken after staging, so it can differ from the time in the
  // staging name.
  BundleManifest manifest(clock.wall_now(), installed_version(options));

  collect_helper_logs(bundle_root, manifest, options);

  collect_device_console_dump(
      bundle_root,
      options.handshake_directory.empty() ? handshake_directory() : options.handshake_directory,
      manifest, clock);

  // One client serves all three endpoint requests. Each request records its own artifact and keeps
  // going on failure.
  const RuntimeClient client{runtime_base_url(options.server_address), options.curl_program};
  collect_runtime_get(client, bundle_root, manifest, kHealthArtifact, "/health");
  collect_runtime_post_command(client, bundle_root, manifest, kListWindowsArtifact,
                               "list_windows", nlohmann::json{{"type", "list_windows"}});
  collect_runtime_post_command(client, bundle_root, manifest, kListSnapshotsArtifact,
                               "list_snapshots", nlohmann::json{{"type", "list_snapshots"}});

  collect_notes(bundle_root, manifest);
  if (options.doctor_report) collect_doctor_report(bundle_root, manifest, options.doctor_report);
  if (options.window_outline) collect_window_outline(bundle_root, manifest, options.window_outline);

  // The manifest is written last so it lists every collector above. Its own failure cannot be
  // recorded in the file, so it ends the export.
  if (auto written = write_manifest(bundle_root, manifest); !written) return written;
  // The destination is cleared only after the manifest is written, so an export that fails earlier
  // leaves an existing file there untouched.
  if (auto cleared = clear_destination(destination); !cleared) return cleared;
  // A zip writer given in the options replaces zip_bundle entirely.
  return options.zip ? options.zip(bundle_root, destination) : zip_bundle(bundle_root, destination);
}

}  // namespace tessaframe::diagnostics
