/*
 * Checks how the app version is found: which candidate paths come from an executable's location,
 * and how the strict and lenient readings walk those candidates in order. The fixture gives each
 * test a fresh temporary directory from mkdtemp and removes it in TearDown. write() lays files
 * into that directory, creating parent directories. The table-driven test clears the root before
 * each case, so files from one case never reach the next.
 */
#include "core/app_version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace tessaframe::core {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class AppVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tf-app-version-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it gets pattern.data(); the ASSERT ends
    // the test if no directory was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes `text` to root/relative (creating directories) and returns the path.
  fs::path write(const fs::path& relative, std::string_view text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path root_;
};

// From .../Contents/MacOS/exe come three candidates in order: the bundle's Resources sibling, the
// executable's own directory, and a relative version.json resolved against the working directory.
// With no executable path, only the last is left.
TEST_F(AppVersionTest, CandidatesAreTheBundleTheExecutablesDirectoryAndTheWorkingDirectory) {
  EXPECT_THAT(
      app_version_candidates(fs::path("/Applications/T.app/Contents/MacOS/tessaframe-helper")),
      ElementsAre(fs::path("/Applications/T.app/Contents/Resources/version.json"),
                  fs::path("/Applications/T.app/Contents/MacOS/version.json"),
                  fs::path("version.json")));
  // At the root there is no directory above the executable's.
  EXPECT_THAT(app_version_candidates(fs::path("/helper")),
              ElementsAre(fs::path("/version.json"), fs::path("version.json")));
  EXPECT_THAT(app_version_candidates(std::nullopt), ElementsAre(fs::path("version.json")));
  // The test binary itself must resolve to a path.
  EXPECT_TRUE(executable_path().has_value());
}

TEST_F(AppVersionTest, EachReadingTakesTheFirstCandidateWithAVersion) {
  const fs::path bundle = root_ / "Contents/Resources/version.json";
  const fs::path beside = root_ / "Contents/MacOS/version.json";
  const fs::path working = root_ / "version.json";
  const std::vector<fs::path> candidates = {bundle, beside, working};

  // The same files through the strict reading (menu, update check) and the
  // debug bundle's reading of any JSON object with a string "version".
  struct Case {
    std::string_view name;
    std::optional<std::string> bundle_text, beside_text, working_text;
    std::expected<std::string, std::string> strict;
    std::optional<std::string> any_object;
  };
  const std::string none(kAppVersionUnavailable);
  // Each case lists the three files' contents, where nullopt means no file and "" means an empty
  // one, then the expected strict and lenient results. In "wrong shape moves on" the readings
  // part: the strict one passes over the duplicate-key file and takes 0.9, while the lenient one
  // takes its last value, 2. When nothing qualifies, strict gives the kAppVersionUnavailable text
  // as its error and lenient gives nullopt.
  const Case cases[] = {
      {"bundle first", R"({"version":"2.0.0"})", R"({"version":"1.0.0"})", R"({"version":"0.1"})",
       "2.0.0", "2.0.0"},
      {"missing bundle file", std::nullopt, R"({"version":" 1.0.0\n"})", std::nullopt, "1.0.0",
       "1.0.0"},
      {"invalid JSON moves on", "{\"version\":", R"({"version":"1.1"})", std::nullopt, "1.1", "1.1"},
      {"wrong shape moves on", R"({"version":1})", R"({"version":"1","version":"2"})",
       R"({"version":"0.9","extra":true})", "0.9", "2"},
      {"other members of any type", R"({"version": " 0.1.0 ", "mac": 5})", std::nullopt,
       R"({"version":"0.0.9"})", "0.0.9", "0.1.0"},
      {"a null version or no object moves on", R"({"version":null})", R"(["version","4"])",
       R"("5")", std::unexpected(none), std::nullopt},
      {"Unicode white space is trimmed", "{\"version\":\"\u00a00.2.0\u2003\"}", std::nullopt,
       std::nullopt, "0.2.0", "0.2.0"},
      {"blank version moves on", R"({"version":" \t"})", std::nullopt, R"({"version":"3"})", "3",
       "3"},
      {"nothing usable", R"({"name":"x"})", "", std::nullopt, std::unexpected(none), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (c.bundle_text) write("Contents/Resources/version.json", *c.bundle_text);
    if (c.beside_text) write("Contents/MacOS/version.json", *c.beside_text);
    if (c.working_text) write("version.json", *c.working_text);
    EXPECT_EQ(current_app_version_from(candidates), c.strict);
    EXPECT_EQ(bundle_app_version_from(candidates), c.any_object);
  }
}

// The huge file is valid JSON with version 9 padded past 1 MiB (1 << 20 spaces). It and the
// directory named dir.json are both passed over, so both readings land on good.json. An empty
// candidate list yields the unavailable error.
TEST_F(AppVersionTest, ADirectoryOrAHugeFileIsNotAVersionFile) {
  fs::create_directories(root_ / "dir.json");
  const fs::path huge = write("huge.json", R"({"version":"9",)" + std::string(1 << 20, ' ') + "}");
  const fs::path good = write("good.json", R"({"version":"1.2.3"})");
  const std::vector<fs::path> candidates = {root_ / "dir.json", huge, good};
  EXPECT_EQ(current_app_version_from(candidates), "1.2.3");
  EXPECT_EQ(current_app_version_from({}), std::unexpected(std::string(kAppVersionUnavailable)));
  EXPECT_EQ(bundle_app_version_from(candidates), "1.2.3");
}

}  // namespace
}  // namespace tessaframe::core
