// The release manifest: what the release server says about the newest
// version, and the shape of the installed "version.json" as well.
//
// Reading is strict like every other record: a missing "version", a known
// member given twice or a value of the wrong type is an error; unknown
// members are ignored; null for an optional member means absent.
// Thread-safe; never throws.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/read.hpp"

namespace tessaframe::core {

struct ReleasePlatform {
  std::optional<std::string> url{};

  bool operator==(const ReleasePlatform&) const = default;
};

struct ReleaseManifest {
  std::string version{};
  std::optional<ReleasePlatform> windows{};
  std::optional<ReleasePlatform> mac{};
  std::optional<std::string> url{};
  std::optional<std::string> download_url{};

  bool operator==(const ReleaseManifest&) const = default;
};

// Errors read like the other records' ("missing field `version` at line 1
// column 1"); Syntax when the text is not JSON at all.
std::expected<ReleaseManifest, ReadError> read_release_manifest(std::string_view json_text);

}  // namespace tessaframe::core
