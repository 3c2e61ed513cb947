/*
 * Describes the release manifest's members to the generic JSON record reader and exposes one entry
 * point that parses text into a ReleaseManifest through it.
 */
#include "core/release_manifest.hpp"

#include <tuple>

#include "core/json/read_text.hpp"
#include "core/json/reader.hpp"

namespace tessaframe::core {

namespace json {

template <>
struct Record<ReleasePlatform> {
  using T = ReleasePlatform;
  static constexpr std::string_view name = "struct ReleasePlatform";
  // A platform entry has only an optional url, so an empty object reads as a platform with no url.
  static constexpr auto members = std::tuple{
      optional("url", &T::url),
  };
};

template <>
struct Record<ReleaseManifest> {
  using T = ReleaseManifest;
  static constexpr std::string_view name = "struct ReleaseManifest";
  // Only `version` must be present. Every other member may be missing or null and then stays
  // empty.
  static constexpr auto members = std::tuple{
      required("version", &T::version),
      optional("windows", &T::windows),
      optional("mac", &T::mac),
      optional("url", &T::url),
      optional("download_url", &T::download_url),
  };
};

}  // namespace json

std::expected<ReleaseManifest, ReadError> read_release_manifest(std::string_view json_text) {
  return json::read_record<ReleaseManifest>(json_text);
}

}  // namespace tessaframe::core
