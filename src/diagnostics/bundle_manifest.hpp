// The debug bundle's "manifest.json": what was attempted, artifact by
// artifact, and whether it worked. Built and written on the export's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/time.hpp"

namespace tessaframe::diagnostics {

struct ArtifactStatus {
  std::string path;                    // relative to the bundle root, "/" separators
  std::string status;                  // "ok" or "error"
  std::optional<std::string> message;  // only with "error"
};

struct BundleManifest {
  std::uint64_t bundle_format_version = 1;
  std::string generated_at_utc;
  std::optional<std::string> app_version;  // null in the file when unknown
  std::vector<ArtifactStatus> artifacts;   // in the order attempted

  BundleManifest(util::Timestamp generated_at, std::optional<std::string> app_version);

  void mark_ok(std::string path);
  // Invalid UTF-8 in `message` (a path, a child's output) is replaced, so the
  // manifest can always be written.
  void mark_error(std::string path, std::string_view message);

  // The file's text: pretty-printed, keys in the field order above ("message"
  // left out when absent), with a final newline. The error is
  // "failed serializing debug manifest".
  std::expected<std::string, std::string> render() const;
};

// RFC 3339 in UTC with the offset "+00:00" and 0, 3, 6 or 9 fractional digits.
std::string format_manifest_time(util::Timestamp t);

}  // namespace tessaframe::diagnostics
