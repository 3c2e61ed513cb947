/*
 * Exercises collect_device_console_dump. It writes a request into a handshake folder and polls
 * that folder on an ExportClock for a response with the same request_id. It then stores the
 * answer, with secret-looking values redacted, or a no_response object as one artifact, adding one
 * manifest entry. Most tests play the device's side from the FakeClock's sleep hook, so each poll
 * is a fixed step. The last test answers from a real thread on the system clock. Afterwards the
 * request and response files are gone whether the capture succeeded or not.
 */
#include "diagnostics/device_handshake.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "diagnostics/bundle_files.hpp"
#include "unit/diagnostics/bundle_test_support.hpp"

namespace tessaframe::diagnostics {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeClock;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The id the export asks with at the fixed wall time.
std::string expected_request_id() {
  // Prefix, the fixed wall time in Unix milliseconds, a dash and the process id, matching what the
  // export writes at that time.
  return "debug-export-" + std::to_string(unix_millis(testing::fixed_wall_time())) + "-" +
         std::to_string(::getpid());
}

json device_answer(const std::string& request_id) {
  // Secrets sit at the top of an object, in a nested object and inside an array element, so
  // redaction must reach all three.
  return json{{"request_id", request_id},
              {"console_line_count", 2},
              {"console_lines", {"ipc ready", "sent layout"}},
              {"config", {{"Authorization", "Bearer abc"}, {"nested", {{"API_KEY", "k"}}}}},
              {"peers", json::array({{{"name", "x"}, {"Token", "t"}}})}};
}

class DeviceHandshakeTest : public ::testing::Test {
 protected:
  // Uses the fixture's paths, manifest and clock. The manifest accumulates entries, so looping
  // tests clear it first.
  void collect() { collect_device_console_dump(root_, handshake_, manifest_, clock_); }
  fs::path request_path() const { return handshake_ / kRequestFileName; }
  fs::path response_path() const { return handshake_ / kResponseFileName; }
  fs::path artifact_path() const { return root_ / kConsoleDumpArtifact; }
  json artifact() const { return json::parse(read_text(artifact_path())); }
  // EXPECT keeps the test running when the count is wrong, and at() then throws on an empty list
  // instead of reading past it.
  const ArtifactStatus& only_entry() const {
    EXPECT_EQ(manifest_.artifacts.size(), 1u);
    return manifest_.artifacts.at(0);
  }

  TempDir dir_;
  fs::path root_ = dir_ / "bundle";
  fs::path handshake_ = dir_ / "home/Library/Application Support/Tessaframe/m4l";
  // Built at the fixed wall time with no version; only its artifacts list is examined here.
  BundleManifest manifest_{testing::fixed_wall_time(), std::nullopt};
  FakeClock clock_;
};

TEST_F(DeviceHandshakeTest, WaitsPastUnfinishedAndForeignAnswersThenStoresTheRedactedOne) {
  json seen_request;
  // Each sleep is one poll. The first sees the request after the temporary file was renamed away
  // and leaves a truncated answer. Then come a foreign id and an array. Only the fourth answer is
  // accepted, and the three earlier ones just keep the wait going.
  clock_.on_sleep = [&](std::size_t n) {
    if (n == 1) {
      seen_request = json::parse(read_text(request_path()));
      EXPECT_FALSE(fs::exists(handshake_ / "debug_dump.request.tmp"));
      write_text(response_path(), R"({"request_id": ")" + expected_request_id());
    } else if (n == 2) {
      write_text(response_path(), device_answer("debug-export-1-1").dump());
    } else if (n == 3) {
      write_text(response_path(), "[1, 2]");
    } else if (n == 4) {
      write_text(response_path(), device_answer(expected_request_id()).dump());
    }
  };
  collect();

  // Four polls of 100 ms each; the loop ends at the first acceptable answer.
  EXPECT_EQ(clock_.sleeps, std::vector<std::chrono::milliseconds>(4, 100ms));
  // timeout_ms 3500 is the deadline the wait below uses: 35 polls of 100 ms.
  const json expected_request = {
      {"request_id", expected_request_id()},
      {"reason", "helper_export_debug_logs"},
      {"requested_at_unix_ms", unix_millis(testing::fixed_wall_time())},
      {"timeout_ms", 3500}};
  EXPECT_EQ(seen_request, expected_request);
  EXPECT_EQ(only_entry().status, "ok");
  json expected = device_answer(expected_request_id());
  expected["config"]["Authorization"] = "<redacted>";
  expected["config"]["nested"]["API_KEY"] = "<redacted>";
  expected["peers"][0]["Token"] = "<redacted>";
  EXPECT_EQ(artifact(), expected);
  // Both handshake files are removed once the answer is stored.
  EXPECT_FALSE(fs::exists(request_path()));
  EXPECT_FALSE(fs::exists(response_path()));
}

// Compares raw bytes: key order is insertion order here, unlike the sorted no_response object.
TEST_F(DeviceHandshakeTest, TheRequestKeepsItsFieldOrder) {
  std::string text;
  clock_.on_sleep = [&](std::size_t n) {
    if (n == 1) text = read_text(request_path());
  };
  collect();
  const auto id = expected_request_id();
  const auto at = std::to_string(unix_millis(testing::fixed_wall_time()));
  EXPECT_EQ(text, "{\n  \"request_id\": \"" + id +
                      "\",\n  \"reason\": \"helper_export_debug_logs\",\n"
                      "  \"requested_at_unix_ms\": " + at + ",\n  \"timeout_ms\": 3500\n}\n");
}

TEST_F(DeviceHandshakeTest, WithoutAnAnswerWaitsTheFullDeadlineAndWritesTheNoResponseObject) {
  struct Case {
    const char* name;
    std::function<void()> before;           // state left from earlier
    std::function<void(std::size_t)> device;  // what the device does while we wait
  };
  const Case cases[] = {
      {"nobody answers", [] {}, nullptr},
      {"only another request's answer",
       [] {},
       [this](std::size_t n) {
         // A foreign id written at the first poll is ignored for the whole wait.
         if (n == 1) write_text(response_path(), device_answer("debug-export-0-0").dump());
       }},
      {"an old answer with the same id is cleared first",
       [this] { write_text(response_path(), device_answer(expected_request_id()).dump()); },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manifest_.artifacts.clear();
    clock_.reset();
    c.before();
    clock_.on_sleep = c.device;
    collect();

    // 35 × 100 ms = 3500 ms, the full deadline, in every case.
    EXPECT_EQ(clock_.slept(), 3500ms);
    EXPECT_EQ(clock_.sleeps, std::vector<std::chrono::milliseconds>(35, 100ms));
    EXPECT_EQ(only_entry().status, "ok");
    // No answer still yields an ok entry. The stored object has sorted keys and an empty
    // console_lines.
    EXPECT_EQ(read_text(artifact_path()),
              "{\n"
              "  \"console_line_count\": 0,\n"
              "  \"console_lines\": [],\n"
              "  \"message\": \"M4L device did not respond to debug dump request (is it "
              "loaded/running?)\",\n"
              "  \"reason\": \"helper_export_debug_logs\",\n"
              "  \"request_id\": \"" + expected_request_id() + "\",\n"
              "  \"status\": \"no_response\"\n"
              "}\n");
    EXPECT_FALSE(fs::exists(request_path()));
    EXPECT_FALSE(fs::exists(response_path()));
  }
}

TEST_F(DeviceHandshakeTest, EachFailureIsOneErrorEntry) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> message;
  };
  const Case cases[] = {
      {"handshake directory blocked by a file",
       [this] { write_text(handshake_.parent_path(), "file"); },
       [] { return std::string("failed creating M4L handshake directory: Not a directory"); }},
      {"temporary request file cannot be written",
       [this] { fs::create_directories(handshake_ / "debug_dump.request.tmp"); },
       [this] {
         return "failed writing M4L debug request: failed writing '" +
                (handshake_ / "debug_dump.request.tmp").string() + "'";
       }},
      {"request cannot replace what is there",
       [this] { write_text(request_path() / "keep", "x"); },
       [this] {
         return "failed writing M4L debug request: failed replacing '" + request_path().string() +
                "' with '" + (handshake_ / "debug_dump.request.tmp").string() + "'";
       }},
      {"response cannot be read",
       [this] { fs::create_directories(response_path()); },
       [] { return std::string("failed reading M4L debug response: Is a directory"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so a blocker from one case cannot affect the next.
    TempDir fresh;
    handshake_ = fresh / "home/Library/Application Support/Tessaframe/m4l";
    root_ = fresh / "bundle";
    manifest_.artifacts.clear();
    clock_.reset();
    c.arrange();
    collect();

    EXPECT_EQ(only_entry().status, "error");
    EXPECT_EQ(only_entry().message, c.message());
    // Every one of these failures ends the capture before any sleep.
    EXPECT_TRUE(clock_.sleeps.empty());
    EXPECT_FALSE(fs::exists(artifact_path()));
    // The case may have made a folder at the temporary name, but no regular file may be left
    // there.
    EXPECT_FALSE(fs::exists(handshake_ / "debug_dump.request.tmp") &&
                 fs::is_regular_file(handshake_ / "debug_dump.request.tmp"));
    EXPECT_FALSE(fs::is_regular_file(request_path()));
  }
}

TEST_F(DeviceHandshakeTest, AnArtifactThatCannotBeWrittenIsAnErrorEntry) {
  // A file named m4l blocks the artifact's folder in the bundle root.
  write_text(root_ / "m4l", "a file where the folder goes");
  const auto expected_cause = "failed creating '" + (root_ / "m4l").string() + "'";

  // No answer arrives, so the no_response object is what fails to be written.
  collect();
  EXPECT_EQ(only_entry().message, "failed writing M4L empty capture artifact: " + expected_cause);

  manifest_.artifacts.clear();
  clock_.reset();
  clock_.on_sleep = [this](std::size_t) {
    write_text(response_path(), device_answer(expected_request_id()).dump());
  };
  // This time an answer arrives and its redacted copy fails to be written, yet the response file
  // is still removed.
  collect();
  EXPECT_EQ(only_entry().message, "failed writing M4L console dump artifact: " + expected_cause);
  EXPECT_FALSE(fs::exists(response_path()));
}

TEST(HandshakeDirectoryTest, LivesUnderHomeOrFallsBackToTheWorkingDirectory) {
  {
    // The handshake folder is HOME plus Library/Application Support/Tessaframe/m4l.
    testing::ScopedEnv home("HOME", "/Users/someone");
    EXPECT_EQ(handshake_directory(),
              fs::path("/Users/someone/Library/Application Support/Tessaframe/m4l"));
  }
  testing::ScopedEnv no_home("HOME", std::nullopt);
  // Without HOME the path is relative, so it resolves against the working directory.
  EXPECT_EQ(handshake_directory(), fs::path("Tessaframe/m4l"));
}

// The device as a separate actor on the real clock: it watches for the
// request and answers with the same id, as the device's script does.
TEST(DeviceHandshakeLiveTest, AResponderOnAnotherThreadIsHeardWellBeforeTheDeadline) {
  TempDir dir;
  const auto handshake = dir / "m4l";
  BundleManifest manifest(util::now_utc(), std::nullopt);

  // Polls every 5 ms for up to 10 s. It writes the answer to a temporary name and renames it, so
  // the collector never reads a half-written file.
  std::thread device([&] {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Until the request exists or is complete, parsing gives nothing usable and the loop tries
      // again.
      const auto request = parse_json_text(read_text(handshake / kRequestFileName));
      if (request && request->contains("request_id")) {
        json answer = device_answer((*request)["request_id"].get<std::string>());
        write_text(handshake / "answer.tmp", answer.dump());
        fs::rename(handshake / "answer.tmp", handshake / kResponseFileName);
        return;
      }
      std::this_thread::sleep_for(5ms);  // polling interval, not a wait for an event
    }
  });

  const auto started = std::chrono::steady_clock::now();
  // The system clock really sleeps, so this measures actual waiting time.
  collect_device_console_dump(dir / "bundle", handshake, manifest, system_export_clock());
  const auto took = std::chrono::steady_clock::now() - started;
  // Joined before the checks, so the thread is done with the folder when the TempDir is removed.
  device.join();

  ASSERT_EQ(manifest.artifacts.size(), 1u);
  EXPECT_EQ(manifest.artifacts[0].status, "ok");
  const auto stored = json::parse(read_text(dir / "bundle" / kConsoleDumpArtifact));
  EXPECT_EQ(stored["console_lines"], json({"ipc ready", "sent layout"}));
  EXPECT_EQ(stored["config"]["Authorization"], "<redacted>");
  // Finishing under kDeviceTimeout shows the collector stopped at the answer instead of sleeping
  // out the deadline.
  EXPECT_LT(took, kDeviceTimeout);
}

}  // namespace
}  // namespace tessaframe::diagnostics
