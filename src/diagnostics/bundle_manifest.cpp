/*
 * Collects the result of each artifact for the manifest and renders it as ordered JSON. The
 * constructor fixes the timestamp text and cleans the version. mark_ok and mark_error append
 * entries in call order, and render serializes everything once at the end.
 */
#include "diagnostics/bundle_manifest.hpp"

#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace tessaframe::diagnostics {

BundleManifest::BundleManifest(util::Timestamp generated_at, std::optional<std::string> version)
    : generated_at_utc(format_manifest_time(generated_at)), app_version(std::move(version)) {
  // The version is cleaned up front so that render's dump does not fail on invalid UTF-8 from the
  // version source.
  if (app_version) app_version = util::sanitize_utf8(*app_version);
}

void BundleManifest::mark_ok(std::string path) {
  artifacts.push_back(ArtifactStatus{std::move(path), "ok", std::nullopt});
}

void BundleManifest::mark_error(std::string path, std::string_view message) {
  artifacts.push_back(ArtifactStatus{std::move(path), "error", util::sanitize_utf8(message)});
}

std::expected<std::string, std::string> BundleManifest::render() const {
  try {
    // A record, not a generic tree: its keys keep their declaration order.
    nlohmann::ordered_json root;
    root["bundle_format_version"] = bundle_format_version;
    root["generated_at_utc"] = generated_at_utc;
    // An unknown version is written as JSON null and not left out.
    root["app_version"] = app_version ? nlohmann::ordered_json(*app_version) : nullptr;
    auto entries = nlohmann::ordered_json::array();
    for (const auto& artifact : artifacts) {
      nlohmann::ordered_json entry;
      entry["path"] = artifact.path;
      entry["status"] = artifact.status;
      if (artifact.message) entry["message"] = *artifact.message;
      entries.push_back(std::move(entry));
    }
    root["artifacts"] = std::move(entries);
    // Keys come out in insertion order, which is the order assigned above. Any throw during
    // building or dumping becomes the fixed error text.
    return root.dump(2) + '\n';
  } catch (const std::exception&) {
    return std::unexpected(std::string("failed serializing debug manifest"));
  }
}

std::string format_manifest_time(util::Timestamp t) {
  std::string text = util::format_rfc3339(t);
  // This drops the final character and appends "+00:00", so a text ending in ".123Z" becomes
  // ".123+00:00".
  text.pop_back();  // the "Z"
  return text + "+00:00";
}

}  // namespace tessaframe::diagnostics
