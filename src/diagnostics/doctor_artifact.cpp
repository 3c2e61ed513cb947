#include "diagnostics/doctor_artifact.hpp"

#include <string>

#include "diagnostics/bundle_files.hpp"
#include "diagnostics/debug_bundle.hpp"

namespace tessaframe::diagnostics {

void collect_doctor_report(const std::filesystem::path& bundle_root, BundleManifest& manifest,
                           const std::function<nlohmann::json()>& report) {
  const std::string artifact(kDoctorArtifact);
  if (auto written = write_json_file(bundle_root / kDoctorArtifact, report()); !written) {
    manifest.mark_error(artifact, "failed writing doctor report: " + written.error());
  } else {
    manifest.mark_ok(artifact);
  }
}

}  // namespace tessaframe::diagnostics
