// The debug bundle's helper/doctor.json: what the permission doctor finds at
// the moment of the export, so that support sees the grant without asking.
#pragma once

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "diagnostics/bundle_manifest.hpp"

namespace tessaframe::diagnostics {

// Writes the report and records the entry: "ok", or "error" with "failed
// writing doctor report: " and the reason; a failure stops nothing.
void collect_doctor_report(const std::filesystem::path& bundle_root, BundleManifest& manifest,
                           const std::function<nlohmann::json()>& report);

// The same for kWindowOutlineArtifact: the outline of the music
// application's main window ("failed writing window outline: ...").
void collect_window_outline(const std::filesystem::path& bundle_root, BundleManifest& manifest,
                            const std::function<nlohmann::json()>& outline);

}  // namespace tessaframe::diagnostics
