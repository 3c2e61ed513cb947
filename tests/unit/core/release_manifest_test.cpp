/*
 * Checks read_release_manifest. Present members are read as given, optional members that are null
 * or absent become nullopt, and unknown members are skipped. Any other input fails with a
 * ReadError whose kind separates text that is not JSON (Syntax) from JSON of the wrong shape
 * (Data). Data errors carry a message naming the field that is missing, repeated or of the wrong
 * type.
 */
#include "core/release_manifest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tessaframe::core {
namespace {

using ::testing::HasSubstr;

TEST(ReleaseManifestTest, ReadsEveryMemberAndIgnoresUnknownOnes) {
  // The "sha" member inside "windows" and the top-level "notes" array are unknown, so they are
  // ignored whatever their content.
  const auto manifest = read_release_manifest(
      R"({"version":" 1.4.0 ","windows":{"url":"https://w","sha":"x"},"mac":null,)"
      R"("url":null,"download_url":"https://d","notes":[1,2,{"a":null}]})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  // The version is kept exactly as written, surrounding spaces included.
  EXPECT_EQ(manifest->version, " 1.4.0 ");
  EXPECT_EQ(manifest->windows, ReleasePlatform{"https://w"});
  EXPECT_EQ(manifest->mac, std::nullopt);
  EXPECT_EQ(manifest->url, std::nullopt);
  EXPECT_EQ(manifest->download_url, "https://d");

  // An empty object for "mac" reads as a default ReleasePlatform, so the url inside a platform is
  // optional.
  const auto minimal = read_release_manifest(R"({"version":"1","mac":{}})");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_EQ(minimal->mac, ReleasePlatform{});
}

TEST(ReleaseManifestTest, RefusesWhatIsNotAManifest) {
  struct Case {
    std::string_view text;
    std::string_view message;
    // Defaults to Data, so only the last three cases, which are not JSON at all, need to state
    // their kind.
    ReadError::Kind kind = ReadError::Kind::Data;
  };
  const Case cases[] = {
      {R"({"url":"https://u"})", "missing field `version`"},
      {R"({"version":"1","version":"2"})", "duplicate field `version`"},
      {R"({"version":"1","mac":{"url":"a","url":"b"}})", "duplicate field `url`"},
      {R"({"version":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"version":"1","windows":"https://w"})",
       "invalid type: string \"https://w\", expected struct ReleasePlatform"},
      {R"({"version":"1","mac":{"url":7}})", "invalid type: integer `7`, expected a string"},
      {R"({"version":"1","download_url":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["1.0"])", "invalid type: sequence, expected struct ReleaseManifest"},
      {"<html>404</html>", "", ReadError::Kind::Syntax},
      {"", "", ReadError::Kind::Syntax},
      {"{\"version\":\"1\xFF\"}", "", ReadError::Kind::Syntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto manifest = read_release_manifest(c.text);
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().kind, c.kind);
    // HasSubstr with an empty string matches any message, so for Syntax cases only the kind is
    // really checked.
    EXPECT_THAT(manifest.error().message, HasSubstr(std::string(c.message)));
  }
}

}  // namespace
}  // namespace tessaframe::core
