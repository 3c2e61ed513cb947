// The debug-bundle export on the real binary: "export PATH" typed on the
// terminal shell, with the server on a port other than the default.
#include <stdlib.h>
#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "helper_process.hpp"

namespace tessaframe::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tf-bundle-it-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The archive's files (not its folders) by name; empty when it cannot be read.
std::map<std::string, std::string> zip_files(const fs::path& path) {
  std::map<std::string, std::string> files;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return files;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    const std::string name = stat.name;
    if (name.ends_with('/')) continue;
    std::string content(stat.size, '\0');
    if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
      zip_fread(file, content.data(), stat.size);
      zip_fclose(file);
    }
    files.emplace(name, std::move(content));
  }
  zip_close(archive);
  return files;
}

TEST(DebugBundleTest, ExportPathAsksTheServerOnThePortItIsBoundTo) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(home);
  fs::create_directories(tmp);
  auto helper = HelperProcess::start_serving({{"HOME", home.string()}, {"TMPDIR", tmp.string()}});
  ASSERT_NE(helper, nullptr);
  ASSERT_NE(helper->port(), 7331);

  const fs::path destination = dir.path() / "exports" / "bundle.zip";
  helper->write_stdin("export " + destination.string() + "\n");
  ASSERT_TRUE(helper->wait_for_output_line(
      [](std::string_view line) { return line == "alert: Export Debug Logs Complete"; }));
  helper->write_stdin("\n");  // closes the alert

  const auto output = helper->output_lines();
  const auto busy = std::find(output.begin(), output.end(), "status: TF: Exporting\u2026");
  ASSERT_NE(busy, output.end());
  EXPECT_EQ(*std::next(busy), "status: TF: Idle");

  const auto files = zip_files(destination);
  EXPECT_THAT(files, ::testing::SizeIs(9));
  ASSERT_TRUE(files.contains("Tessaframe-debug/manifest.json"));
  const json manifest = json::parse(files.at("Tessaframe-debug/manifest.json"));
  EXPECT_EQ(manifest["app_version"], TF_PROJECT_VERSION);
  ASSERT_EQ(manifest["artifacts"].size(), 8u);
  for (const auto& artifact : manifest["artifacts"]) {
    EXPECT_EQ(artifact["status"], "ok") << artifact.dump();
  }
  EXPECT_EQ(json::parse(files.at("Tessaframe-debug/runtime/health.json"))["status"], "ok");
  EXPECT_EQ(json::parse(files.at("Tessaframe-debug/runtime/list_windows.json"))["status"], "ok");
  // The demo scene's main window as the helper sees it, wrenches included.
  const json outline = json::parse(files.at("Tessaframe-debug/helper/live_window_outline.json"));
  EXPECT_EQ(outline["main_window"]["title"], "Demo Set");
  EXPECT_NE(outline.dump().find("\"role\":\"AXCheckBox\""), std::string::npos);
  const json doctor = json::parse(files.at("Tessaframe-debug/helper/doctor.json"));
  EXPECT_EQ(doctor["accessibility_trusted"], true);
  EXPECT_EQ(doctor["verdict"], "trusted");
  EXPECT_EQ(json::parse(files.at("Tessaframe-debug/m4l/console_dump.redacted.json"))["status"],
            "no_response");
  EXPECT_NE(files.at("Tessaframe-debug/helper/logs/tessaframe-helper-buffer.jsonl")
                .find("tessaframe started"),
            std::string::npos);

  // Nothing is left behind: neither the staging folder nor the handshake files.
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_TRUE(fs::is_empty(home / "Library/Application Support/Tessaframe/m4l"));
  EXPECT_EQ(helper->count_messages("failed exporting debug bundle"), 0u);
}

}  // namespace
}  // namespace tessaframe::integration
