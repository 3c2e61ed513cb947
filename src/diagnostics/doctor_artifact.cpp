/*
 * Writes JSON artifacts that are produced on demand into the bundle, and records one manifest
 * entry for each. Both public functions pass their artifact path and a label to collect_json. It
 * calls the producer, writes the result under the bundle root, and marks the entry ok or error.
 */
#include "diagnostics/doctor_artifact.hpp"

#include <string>

#include "diagnostics/bundle_files.hpp"
#include "diagnostics/debug_bundle.hpp"

namespace tessaframe::diagnostics {

namespace {

void collect_json(const std::filesystem::path& bundle_root, BundleManifest& manifest,
                  std::string_view path, std::string_view what,
                  const std::function<nlohmann::json()>& produce) {
  const std::string artifact(path);
  // produce() runs before the write. If it throws, the exception leaves collect_json and no
  // manifest entry is recorded for the artifact.
  if (auto written = write_json_file(bundle_root / path, produce()); !written) {
    manifest.mark_error(artifact, "failed writing " + std::string(what) + ": " + written.error());
  } else {
    manifest.mark_ok(artifact);
  }
}

}  // namespace

void collect_doctor_report(const std::filesystem::path& bundle_root, BundleManifest& manifest,
                           const std::function<nlohmann::json()>& report) {
  collect_json(bundle_root, manifest, kDoctorArtifact, "doctor report", report);
}

void collect_window_outline(const std::filesystem::path& bundle_root, BundleManifest& manifest,
                            const std::function<nlohmann::json()>& outline) {
  collect_json(bundle_root, manifest, kWindowOutlineArtifact, "window outline", outline);
}

}  // namespace tessaframe::diagnostics
