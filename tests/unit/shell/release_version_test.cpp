/*
 * Checks the release-version helpers with table-driven cases. is_newer_version compares version
 * strings number by number after trimming, and version_numbers splits a tag into its numbers.
 * choose_download_url picks the first usable http or https URL from a manifest and logs each one
 * it passes over. SCOPED_TRACE labels every row, so a failure names its inputs.
 */
#include "shell/release_version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell_test_support.hpp"

namespace tessaframe::shell {
namespace {

TEST(ReleaseVersionTest, ComparesVersionsPieceByPiece) {
  struct Case {
    std::string_view latest;
    std::string_view current;
    bool newer;
  };
  const Case cases[] = {
      {"v1.2.3", "1.2.3", false},
      {"1.10.0", "1.9.9", true},
      {"1.2", "1.2.0.0", false},
      {"1.2.0.1", "1.2", true},
      {"1.2.3-beta.1", "1.2.3", true},
      {"2.0", "10.0", false},
      {"1.2.3", "1.2.4", false},
      // Every leading v goes, in either case, after the white space.
      {" \u00A0vV1.2.4\t", "v1.2.3", true},
      // 20 digits: the largest that fits 64 bits counts, one more counts as 0.
      {"18446744073709551615", "18446744073709551614", true},
      {"18446744073709551616", "1", false},
      {"1.18446744073709551616", "1.0", false},
      // Empty pieces and pieces without leading digits count as 0.
      {"1..2", "1.0.1", true},
      {"1.", "1", false},
      {"", "0", false},
      {"x.1", "0.0", true},
      {"1.rc2", "1.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.latest) + " against " + std::string(c.current));
    EXPECT_EQ(is_newer_version(c.latest, c.current), c.newer);
  }
  // The -beta.1 suffix becomes a fourth number, 1, which is why "1.2.3-beta.1" counted as newer
  // than "1.2.3" above.
  EXPECT_THAT(version_numbers("v1.2.3-beta.1"), ::testing::ElementsAre(1, 2, 3, 1));
}

core::ReleasePlatform platform(std::optional<std::string> url) { return {std::move(url)}; }

TEST(ReleaseVersionTest, ChoosesTheFirstUsableDownloadUrl) {
  struct Case {
    std::string_view name;
    core::ReleaseManifest manifest;
    std::optional<std::string> chosen;
  };
  const std::string web = "https://downloads.tessaframe.app/t.dmg";
  // The rows show mac preferred over windows, download_url and url, and download_url preferred
  // over url. Values are trimmed first, and blank, non-http(s) or option-like ones fall through to
  // the next candidate, or to nullopt when none is left.
  const Case cases[] = {
      {"mac first",
       {.version = "2",
        .windows = platform("https://w"),
        .mac = platform("https://m"),
        .url = "https://u",
        .download_url = "https://d"},
       "https://m"},
      {"blank mac, no windows: download_url",
       {.version = "2", .mac = platform("   "), .download_url = web},
       web},
      {"only windows", {.version = "2", .windows = platform(web)}, web},
      {"mac without url, then url",
       {.version = "2", .mac = platform(std::nullopt), .url = web},
       web},
      {"download_url before url", {.version = "2", .url = "https://u", .download_url = web}, web},
      {"trimmed", {.version = "2", .mac = platform(" \t" + web + "\n")}, web},
      {"nothing usable",
       {.version = "2", .windows = platform(""), .mac = platform(" "), .url = "\u2003"},
       std::nullopt},
      {"none at all", {.version = "2"}, std::nullopt},
      // Opened by whatever handles the scheme: passed over.
      {"file URL passed over",
       {.version = "2", .mac = platform("file:///Applications/Calculator.app"), .url = web},
       web},
      {"option-like text passed over",
       {.version = "2", .windows = platform("--help")},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_download_url(c.manifest), c.chosen);
  }
}

TEST(ReleaseVersionTest, APassedOverUrlIsLogged) {
  testing::LogCapture capture;
  const core::ReleaseManifest manifest{.version = "2", .mac = platform("smb://server/share")};
  EXPECT_EQ(choose_download_url(manifest), std::nullopt);
  const auto logged =
      capture.with_message("ignoring download URL that is not an http or https URL");
  // ASSERT rather than EXPECT, so logged[0] is never read when nothing was logged.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["level"], "WARN");
  EXPECT_EQ(logged[0]["fields"]["url"], "smb://server/share");
}

}  // namespace
}  // namespace tessaframe::shell
