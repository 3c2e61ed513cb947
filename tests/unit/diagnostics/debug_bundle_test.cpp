/*
 * Runs export_debug_bundle end to end with a private temporary folder, a clock that moves only
 * when the export sleeps, and curl_program pointed at a shell script. That script answers health
 * requests with a nested object and everything else with a small list. The fixture fills
 * ExportOptions once, and each test changes only the options, clock hook or destination it needs.
 * The test then reads the zip back with libzip and parses manifest.json. Hooks that fire on the
 * first sleep, during the device wait, reach into the staging folder to break later writes.
 * Failures are compared as whole strings, so wording and quoting are pinned.
 */
#include "diagnostics/debug_bundle.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/device_handshake.hpp"
#include "unit/diagnostics/bundle_test_support.hpp"

namespace tessaframe::diagnostics {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeClock;
using testing::FakeProgram;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Sorted by name, because read_zip returns a std::map; this is the order files_of yields, not the
// order in which artifacts are written.
const std::vector<std::string> kBundleFiles = {
    "Tessaframe-debug/helper/logs/tessaframe-helper-buffer.jsonl",
    "Tessaframe-debug/m4l/console_dump.redacted.json",
    "Tessaframe-debug/manifest.json",
    "Tessaframe-debug/notes/m4l_debug_capture.txt",
    "Tessaframe-debug/runtime/health.json",
    "Tessaframe-debug/runtime/list_snapshots.json",
    "Tessaframe-debug/runtime/list_windows.json",
};

// The manifest's own order, which is the order of export. Indexes 2 to 4 are the three runtime
// requests, and later tests pick them by position.
const std::vector<std::string> kArtifactOrder = {
    "helper/logs/tessaframe-helper-buffer.jsonl", "m4l/console_dump.redacted.json",
    "runtime/health.json",                        "runtime/list_windows.json",
    "runtime/list_snapshots.json",                "notes/m4l_debug_capture.txt",
};

// A port on 127.0.0.1 with nobody listening (free a moment ago).
int closed_port() {
  // Binding with port 0 lets the kernel choose a free port, and getsockname reads back which one.
  // After close nothing listens there, so a connection to it is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // sin_port is held in network byte order, so it is converted before use as a number.
  return ntohs(address.sin_port);
}

// Each test gets its own folder, a HOME inside it and a fresh clock and options. Members are built
// in declaration order, so dir_ exists before the paths derived from it.
class DebugBundleTest : public ::testing::Test {
 protected:
  DebugBundleTest() {
    fs::create_directories(temp_);
    options_.server_address = "0.0.0.0:8123";
    // Given as callbacks, so a test can replace the version or the log buffer before exporting.
    options_.app_version = [] { return std::optional<std::string>("2.3.4"); };
    // These two lines reappear in the helper log artifact, one per line, each ending in a newline.
    options_.log_lines = [] {
      return std::vector<std::string>{R"({"level":"INFO","n":1})", R"({"level":"WARN","n":2})"};
    };
    // Created in the constructor, so the "exists" case of the temporary-directory test finds it
    // present.
    options_.temp_directory = temp_;
    options_.curl_program = curl_.path().string();
    // A non-owning pointer. clock_ lives as long as the fixture, which outlives every export.
    options_.clock = &clock_;
  }

  // Reads destination_ when called, so tests that reassign destination_ export to the new path.
  std::expected<void, std::string> export_bundle() {
    return export_debug_bundle(destination_, options_);
  }
  // Also reads destination_ when called, so it opens whichever file the last export wrote.
  std::map<std::string, testing::ZipEntry> zip() const { return testing::read_zip(destination_); }
  static json manifest_of(const std::map<std::string, testing::ZipEntry>& entries) {
    return json::parse(entries.at("Tessaframe-debug/manifest.json").content);
  }
  // Folder records are dropped, so comparisons with kBundleFiles see only files.
  static std::vector<std::string> files_of(const std::map<std::string, testing::ZipEntry>& entries) {
    std::vector<std::string> files;
    for (const auto& [name, entry] : entries) {
      if (!entry.is_directory) files.push_back(name);
    }
    return files;
  }
  // The staging folders in the temporary directory right now.
  std::vector<fs::path> staging_dirs() const {
    // Only top-level entries of temp_ whose names start with kStagingPrefix are found. Hooks use
    // this mid-export to locate the staging folder, and tests use it afterwards to show the folder
    // is gone.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp_)) {
      if (entry.path().filename().string().starts_with(kStagingPrefix)) found.push_back(entry.path());
    }
    return found;
  }
  // The name the staging folder would have had without a random part.
  fs::path predictable_staging_name() const {
    // Prefix, the fixed wall time in Unix milliseconds, a dash and the process id, with no random
    // part; the planted-folder test places a folder here.
    return temp_ / (std::string(kStagingPrefix) +
                    std::to_string(unix_millis(testing::fixed_wall_time())) + "-" +
                    std::to_string(::getpid()));
  }

  // Declared first so it is built before every member that uses its path and destroyed last, after
  // home_ has restored HOME.
  TempDir dir_;
  // Points HOME into the test folder, so the handshake directory the export derives from HOME is
  // handshake_ below.
  testing::ScopedEnv home_{"HOME", (dir_ / "home").string()};
  fs::path temp_ = dir_ / "tmp";
  fs::path handshake_ = dir_ / "home/Library/Application Support/Tessaframe/m4l";
  fs::path destination_ = dir_ / "exports/Tessaframe-debug-test.zip";
  // Every run logs its arguments to curl.args. The case matches any argument list containing
  // /health, whose reply lists b before a, so the stored file shows the export's reformatting.
  FakeProgram curl_{dir_.path(), "curl",
                    "case \"$*\" in\n"
                    "  */health*) echo '{\"status\":\"ok\",\"detail\":{\"b\":1,\"a\":2}}' ;;\n"
                    "  *) echo '{\"data\":[],\"ok\":true}' ;;\n"
                    "esac"};
  FakeClock clock_;
  ExportOptions options_;
};

// Uses the fixture's defaults with no device hook, so this is the plain successful path.
TEST_F(DebugBundleTest, WritesEveryArtifactIntoOneZipAndLeavesNothingBehind) {
  const auto exported = export_bundle();
  ASSERT_TRUE(exported.has_value()) << exported.error();

  const auto entries = zip();
  // All seven files, each under the single Tessaframe-debug folder.
  EXPECT_EQ(files_of(entries), kBundleFiles);
  for (const auto& [name, entry] : entries) {
    EXPECT_TRUE(name.starts_with("Tessaframe-debug/")) << name;
    if (!entry.is_directory) {
      // Every file is stored deflated, not merely stored.
      EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << name;
    }
  }

  const json manifest = manifest_of(entries);
  EXPECT_EQ(manifest["bundle_format_version"], 1);
  // The fixed wall time, before any sleep advanced the clock, so the time is taken before the
  // device wait.
  EXPECT_EQ(manifest["generated_at_utc"], "2024-05-01T09:30:00.250+00:00");
  EXPECT_EQ(manifest["app_version"], "2.3.4");
  std::vector<std::string> paths;
  for (const auto& artifact : manifest["artifacts"]) {
    paths.push_back(artifact["path"]);
    // All six entries are ok, the console dump included, even though no device answered: a
    // no_response capture still counts as ok.
    EXPECT_EQ(artifact["status"], "ok") << artifact.dump();
    EXPECT_FALSE(artifact.contains("message"));
  }
  EXPECT_EQ(paths, kArtifactOrder);

  EXPECT_EQ(entries.at("Tessaframe-debug/helper/logs/tessaframe-helper-buffer.jsonl").content,
            "{\"level\":\"INFO\",\"n\":1}\n{\"level\":\"WARN\",\"n\":2}\n");
  // With no hook nothing answers the handshake, so the dump holds the no_response object.
  EXPECT_EQ(json::parse(entries.at("Tessaframe-debug/m4l/console_dump.redacted.json").content)["status"],
            "no_response");
  // The curl output is rewritten with sorted keys, two-space indentation and a trailing newline.
  EXPECT_EQ(entries.at("Tessaframe-debug/runtime/health.json").content,
            "{\n  \"detail\": {\n    \"a\": 2,\n    \"b\": 1\n  },\n  \"status\": \"ok\"\n}\n");
  EXPECT_EQ(entries.at("Tessaframe-debug/notes/m4l_debug_capture.txt").content,
            debug_capture_note());
  // The total sleep equals kDeviceTimeout, so the export waited the full deadline for the device.
  EXPECT_EQ(clock_.slept(), kDeviceTimeout);

  // The wildcard the server bound is asked on loopback.
  for (const auto& run : curl_.runs()) {
    // The URL is the last argument of each run.
    EXPECT_TRUE(run.back().starts_with("http://127.0.0.1:8123/")) << run.back();
  }
  // No staging folder remains in temp_, and the request and response files were removed from the
  // handshake folder.
  EXPECT_TRUE(staging_dirs().empty());
  EXPECT_TRUE(testing::names_in(handshake_).empty());
}

TEST_F(DebugBundleTest, TheDevicesAnswerIsStoredRedacted) {
  // Runs on every sleep and answers with the request's own id, so the first poll already finds a
  // matching response.
  clock_.on_sleep = [&](std::size_t) {
    const auto request = json::parse(read_text(handshake_ / kRequestFileName));
    write_text(handshake_ / kResponseFileName,
               json{{"request_id", request["request_id"]},
                    {"console_lines", {"a", "b"}},
                    {"session", {{"auth", {{"ApiKey", "x"}, {"Api_Key", "hidden"}}}}}}
                   .dump());
  };
  ASSERT_TRUE(export_bundle().has_value());
  const auto dump = json::parse(zip().at("Tessaframe-debug/m4l/console_dump.redacted.json").content);
  EXPECT_EQ(dump["console_lines"], json({"a", "b"}));
  // Redaction goes by key name: Api_Key is replaced while ApiKey passes unchanged.
  EXPECT_EQ(dump["session"]["auth"], json({{"ApiKey", "x"}, {"Api_Key", "<redacted>"}}));
  // One sleep only, because the answer was there at the first poll after it.
  EXPECT_EQ(clock_.sleeps.size(), 1u);
}

TEST_F(DebugBundleTest, AnEmptyLogBufferAndNoVersionStillMakeABundle) {
  options_.log_lines = [] { return std::vector<std::string>{}; };
  options_.app_version = [] { return std::optional<std::string>(); };
  ASSERT_TRUE(export_bundle().has_value());
  const auto entries = zip();
  // An empty buffer still gives a file, empty, and its entry stays ok.
  EXPECT_EQ(entries.at("Tessaframe-debug/helper/logs/tessaframe-helper-buffer.jsonl").content, "");
  const json manifest = manifest_of(entries);
  EXPECT_TRUE(manifest["app_version"].is_null());
  EXPECT_EQ(manifest["artifacts"][0]["status"], "ok");
}

TEST_F(DebugBundleTest, AnEndpointThatIsDownIsRecordedAndTheExportSucceeds) {
  // The real curl from PATH, aimed at a port with no listener.
  options_.curl_program = "curl";
  options_.server_address = "127.0.0.1:" + std::to_string(closed_port());
  ASSERT_TRUE(export_bundle().has_value());
  const json manifest = manifest_of(zip());
  // Indexes 2 to 4 are the runtime requests. Exit code 7 is curl's code for a failed connection,
  // and the message starts with the artifact path in quotes.
  for (std::size_t i = 2; i < 5; ++i) {
    const auto& artifact = manifest["artifacts"][i];
    EXPECT_EQ(artifact["status"], "error");
    const std::string expected_start = "curl failed for '" + kArtifactOrder[i] + "' (exit code 7): ";
    EXPECT_TRUE(artifact["message"].get<std::string>().starts_with(expected_start))
        << artifact.dump();
  }
  // A failed request leaves no file behind, so three fewer files are in the zip.
  EXPECT_EQ(files_of(zip()).size(), kBundleFiles.size() - 3);
}

TEST_F(DebugBundleTest, BrokenArtifactsAreRecordedAndTheRestIsExported) {
  // On the first sleep the staging folder already exists. Regular files are put where the runtime
  // and notes folders would go, and every write into those folders fails.
  clock_.on_sleep = [&](std::size_t n) {
    if (n != 1) return;
    ASSERT_EQ(staging_dirs().size(), 1u);
    const auto root = staging_dirs()[0] / kBundleFolderName;
    write_text(root / "runtime", "a file where the folder goes");
    write_text(root / "notes", "a file where the folder goes");
  };
  ASSERT_TRUE(export_bundle().has_value());
  const json manifest = manifest_of(zip());
  std::vector<std::string> statuses;
  for (const auto& artifact : manifest["artifacts"]) statuses.push_back(artifact["status"]);
  // The helper log and the console dump are still ok. The three runtime files and the note fail,
  // yet the export as a whole succeeds.
  EXPECT_EQ(statuses, (std::vector<std::string>{"ok", "ok", "error", "error", "error", "error"}));
  EXPECT_TRUE(manifest["artifacts"][2]["message"].get<std::string>().starts_with(
      "failed writing runtime artifact 'runtime/health.json': failed creating '"));
  EXPECT_TRUE(manifest["artifacts"][5]["message"].get<std::string>().starts_with(
      "failed writing notes artifact 'notes/m4l_debug_capture.txt': "));
}

// The doctor's report is an artifact of its own after the notes; a failure
// to write it is recorded like any other and stops nothing.
TEST_F(DebugBundleTest, TheDoctorsReportIsAnAdditiveArtifact) {
  // When set, this callback's JSON is written as helper/doctor.json.
  options_.doctor_report = [] {
    return json{{"accessibility_trusted", false}, {"verdict", "granted_to_another_build"}};
  };
  ASSERT_TRUE(export_bundle().has_value());
  const auto entries = zip();
  const json manifest = manifest_of(entries);
  std::vector<std::string> paths;
  for (const auto& artifact : manifest["artifacts"]) paths.push_back(artifact["path"]);
  std::vector<std::string> expected = kArtifactOrder;
  expected.push_back("helper/doctor.json");
  // The report is appended after the notes, leaving the six standard entries in their order.
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(manifest["artifacts"].back()["status"], "ok");
  // Pretty-printed with two-space indentation and a trailing newline, like the runtime files.
  EXPECT_EQ(entries.at("Tessaframe-debug/helper/doctor.json").content,
            "{\n  \"accessibility_trusted\": false,\n  \"verdict\": \"granted_to_another_build\"\n}\n");
}

TEST_F(DebugBundleTest, TheWindowOutlineFollowsTheDoctorsReport) {
  // An empty object is enough to make the doctor's entry appear, so the outline's position can be
  // checked after it.
  options_.doctor_report = [] { return json::object(); };
  options_.window_outline = [] { return json{{"live", nullptr}}; };
  ASSERT_TRUE(export_bundle().has_value());
  const auto entries = zip();
  const json manifest = manifest_of(entries);
  // Guards the size-minus-two index below against an array too short.
  ASSERT_GE(manifest["artifacts"].size(), 2u);
  const json& last = manifest["artifacts"].back();
  EXPECT_EQ(last["path"], "helper/live_window_outline.json");
  EXPECT_EQ(last["status"], "ok");
  // The entry before last is the doctor's report, so the outline comes after it.
  EXPECT_EQ(manifest["artifacts"][manifest["artifacts"].size() - 2]["path"], "helper/doctor.json");
  EXPECT_EQ(entries.at("Tessaframe-debug/helper/live_window_outline.json").content,
            "{\n  \"live\": null\n}\n");
}

TEST_F(DebugBundleTest, AnUnwritableDoctorsReportIsRecorded) {
  options_.doctor_report = [] { return json::object(); };
  clock_.on_sleep = [&](std::size_t n) {
    if (n != 1) return;
    ASSERT_EQ(staging_dirs().size(), 1u);
    // write_text creates parent folders, so doctor.json becomes a folder holding x, and writing
    // the report over it fails.
    write_text(staging_dirs()[0] / kBundleFolderName / "helper" / "doctor.json" / "x", "");
  };
  ASSERT_TRUE(export_bundle().has_value());
  const json manifest = manifest_of(zip());
  EXPECT_EQ(manifest["artifacts"].back()["path"], "helper/doctor.json");
  EXPECT_EQ(manifest["artifacts"].back()["status"], "error");
  EXPECT_TRUE(manifest["artifacts"].back()["message"].get<std::string>().starts_with(
      "failed writing doctor report: "));
}

TEST_F(DebugBundleTest, AFileOrLinkAtTheDestinationIsReplacedAndMissingFoldersAreCreated) {
  // A regular file at the destination is overwritten with the new zip.
  write_text(destination_, "an older export");
  ASSERT_TRUE(export_bundle().has_value());
  EXPECT_EQ(files_of(zip()), kBundleFiles);

  write_text(dir_ / "elsewhere.txt", "not ours to overwrite");
  fs::remove(destination_);
  // The link itself is replaced by a regular file, and its target keeps its text.
  fs::create_symlink(dir_ / "elsewhere.txt", destination_);
  ASSERT_TRUE(export_bundle().has_value());
  EXPECT_FALSE(fs::is_symlink(destination_));
  EXPECT_EQ(files_of(zip()), kBundleFiles);
  EXPECT_EQ(read_text(dir_ / "elsewhere.txt"), "not ours to overwrite");

  // Neither new nor deeper exists yet; both are created for the export.
  destination_ = dir_ / "new/deeper/bundle.zip";
  ASSERT_TRUE(export_bundle().has_value());
  EXPECT_EQ(files_of(zip()), kBundleFiles);
}

TEST_F(DebugBundleTest, AbortsWithTheReasonAndRemovesTheStagingFolder) {
  // Declared outside the cases so the manifest case's hook can record the path, and its error
  // lambda can read it after the export.
  fs::path manifest_path;  // found while the export runs
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> error;
  };
  // Unlike a broken artifact, each of these aborts the export with this exact message.
  const Case cases[] = {
      {"destination is a directory",
       [&] { fs::create_directories(destination_ / "inside"); },
       [&] { return "failed replacing existing destination '" + destination_.string() + "'"; }},
      {"destination folder blocked by a file",
       [&] {
         // blocked is a regular file, so creating blocked/sub fails.
         write_text(dir_ / "blocked", "file");
         destination_ = dir_ / "blocked/sub/bundle.zip";
       },
       [&] {
         return "failed creating destination directory '" + (dir_ / "blocked/sub").string() + "'";
       }},
      {"manifest cannot be written",
       [&] {
         // A folder at manifest.json's place makes the manifest write fail. That is fatal, while a
         // failing artifact is only recorded.
         clock_.on_sleep = [&](std::size_t n) {
           if (n != 1) return;
           manifest_path = staging_dirs().at(0) / kBundleFolderName / kManifestFileName;
           fs::create_directories(manifest_path);
         };
       },
       [&] { return "failed writing '" + manifest_path.string() + "'"; }},
      {"temporary directory under a file",
       [&] {
         // The parent of the temporary directory is a file, so the staging folder cannot be made
         // under it.
         write_text(dir_ / "tmp-file", "file");
         options_.temp_directory = dir_ / "tmp-file/sub";
       },
       [&] {
         // The message quotes the staging name pattern: prefix, milliseconds, pid, then six X's
         // for the random part.
         return "failed creating staging dir '" + (dir_ / "tmp-file/sub").string() + "/" +
                std::string(kStagingPrefix) + std::to_string(unix_millis(testing::fixed_wall_time())) +
                "-" + std::to_string(::getpid()) + "-XXXXXX'";
       }},
      {"zip writer fails",
       [&] {
         // The error of a zip writer given in options is passed on unchanged.
         options_.zip = [](const fs::path&, const fs::path&) -> std::expected<void, std::string> {
           return std::unexpected(std::string("zip writer failed creating debug bundle: full"));
         };
       },
       [] { return std::string("zip writer failed creating debug bundle: full"); }},
  };
  // Each case first restores the shared state: its own destination folder named after the case, a
  // fresh clock, the default zip writer and temp_. Only then does arrange override something.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destination_ = dir_ / c.name / "bundle.zip";
    clock_.reset();
    options_.zip = nullptr;
    options_.temp_directory = temp_;
    c.arrange();
    const auto exported = export_bundle();
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error(), c.error());
    // Every failure path removes the staging folder.
    EXPECT_TRUE(staging_dirs().empty());
  }
}

TEST_F(DebugBundleTest, MissingFoldersOfTheTemporaryDirectoryAreCreatedPrivate) {
  // Saved so the end of the test can show an existing folder's mode was left alone.
  const fs::perms temp_mode = fs::status(temp_).permissions();
  struct Case {
    const char* name;
    fs::path temp_directory;
    std::vector<fs::path> created;
  };
  const Case cases[] = {
      {"exists", temp_, {}},
      {"one folder missing", dir_ / "no-such-tmp", {dir_ / "no-such-tmp"}},
      {"two folders missing, given with a final slash", dir_ / "gone/tmp/",
       {dir_ / "gone", dir_ / "gone/tmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options_.temp_directory = c.temp_directory;
    clock_.reset();
    fs::perms staging_mode{};
    // On the first sleep the staging folder is the only entry in the temporary directory, so its
    // mode is read there.
    clock_.on_sleep = [&](std::size_t n) {
      if (n != 1) return;
      for (const auto& entry : fs::directory_iterator(c.temp_directory)) {
        staging_mode = entry.status().permissions();
      }
    };
    const auto exported = export_bundle();
    ASSERT_TRUE(exported.has_value()) << exported.error();
    EXPECT_EQ(files_of(zip()), kBundleFiles);
    // owner_all is 0700, readable by the owner only.
    EXPECT_EQ(staging_mode, fs::perms::owner_all);
    for (const auto& folder : c.created) {
      // Folders the export had to create are 0700 too.
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    // The staging folder is gone again after each export.
    EXPECT_TRUE(testing::names_in(c.temp_directory).empty());
  }
  // A folder that was there keeps its mode.
  EXPECT_EQ(fs::status(temp_).permissions(), temp_mode);
}

TEST_F(DebugBundleTest, NeverStagesIntoAFolderOrLinkPlantedBeforehand) {
  // Another user's folder at the name the export used to choose, and a link
  // at a name with the random part's shape: neither may receive anything.
  const fs::path planted = predictable_staging_name();
  // A folder with a Tessaframe-debug subfolder sits at the name without a random part.
  fs::create_directories(planted / "Tessaframe-debug");
  const fs::path victim = dir_ / "victim";
  fs::create_directories(victim);
  // A link named like that name plus a dash and six characters points at victim, shaped like a
  // name the random step could produce.
  fs::create_symlink(victim, fs::path(planted.string() + "-AAAAAA"));

  fs::perms mode{};
  fs::path staging;
  // Picks the staging folder by skipping the planted folder and any link.
  clock_.on_sleep = [&](std::size_t n) {
    if (n != 1) return;
    for (const auto& path : staging_dirs()) {
      if (path != planted && !fs::is_symlink(path)) staging = path;
    }
    mode = fs::status(staging).permissions();
  };
  ASSERT_TRUE(export_bundle().has_value());

  // The staging name is the predictable name plus a dash and a random part.
  EXPECT_TRUE(staging.filename().string().starts_with(planted.filename().string() + "-"));
  EXPECT_EQ(mode, fs::perms::owner_all);
  // Besides being private while in use, the staging folder is removed afterwards.
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(testing::names_in(planted / "Tessaframe-debug").empty());
  EXPECT_TRUE(testing::names_in(victim).empty());
  // The count of two matches the planted folder and the link, with no staging folder left.
  EXPECT_EQ(staging_dirs().size(), 2u);  // only the planted two remain
}

// Date and time of day to the second with no separators inside each part. The 250 ms of the fixed
// time are dropped.
TEST(DefaultExportFilenameTest, IsTheUtcTimeToTheSecond) {
  EXPECT_EQ(default_export_filename(testing::fixed_wall_time()),
            "Tessaframe-debug-20240501-093000.zip");
}

}  // namespace
}  // namespace tessaframe::diagnostics
