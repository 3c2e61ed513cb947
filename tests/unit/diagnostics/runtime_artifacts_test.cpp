/*
 * Tests how the debug export talks to the runtime endpoint through curl. runtime_base_url turns
 * the bound address into a URL. run_curl_json runs the given curl executable with fixed flags and
 * returns parsed JSON or an error string. collect_runtime_get and collect_runtime_post_command
 * write the answer under the bundle root and add an ok or error artifact entry to the
 * BundleManifest. Curl is played by a FakeProgram shell body, whose runs() gives each argument
 * list it received.
 */
#include "diagnostics/runtime_artifacts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/diagnostics/bundle_test_support.hpp"

namespace tessaframe::diagnostics {
namespace {

using nlohmann::json;
using testing::FakeProgram;
using testing::TempDir;

// Every curl call starts with these flags: quiet but showing errors, following redirects, failing
// on HTTP errors, and limited to 2 seconds in total and 1 second to connect.
const std::vector<std::string> kCommon = {"--silent",   "--show-error", "--location",
                                          "--fail",     "--max-time",   "2",
                                          "--connect-timeout", "1"};

// Takes the tail by value and appends it after the common flags, giving a call's full expected
// argument list.
std::vector<std::string> with_common(std::vector<std::string> tail) {
  std::vector<std::string> all = kCommon;
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

TEST(RuntimeBaseUrlTest, AsksTheBoundAddressAndWildcardsOnTheirLoopback) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"127.0.0.1:7331", "http://127.0.0.1:7331"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"0.0.0.0:9001", "http://127.0.0.1:9001"},
      {"[::]:9002", "http://[::1]:9002"},
      {"[::1]:9003", "http://[::1]:9003"},
      {"192.168.1.20:7331", "http://192.168.1.20:7331"},
      {"", "http://127.0.0.1:7331"},
  };
  for (const auto& [bound, url] : cases) {
    EXPECT_EQ(runtime_base_url(bound), url) << bound;
  }
}

// The program prints keys unsorted. The stored file must have them sorted, with two-space indent
// and a trailing newline.
TEST(RuntimeArtifactsTest, CallsCurlWithExactlyTheseArgumentsAndStoresSortedAnswers) {
  TempDir dir;
  const FakeProgram curl(dir.path(), "curl", R"(echo '{"zeta":1,"alpha":{"token":"kept"}}')");
  const RuntimeClient client{"http://127.0.0.1:8123", curl.path().string()};
  const auto root = dir / "bundle";
  BundleManifest manifest(testing::fixed_wall_time(), std::nullopt);

  collect_runtime_get(client, root, manifest, "runtime/health.json", "/health");
  collect_runtime_post_command(client, root, manifest, "runtime/list_windows.json",
                               "list_windows", json{{"type", "list_windows"}});

  // One run per collect call, in call order.
  const auto runs = curl.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], with_common({"http://127.0.0.1:8123/health"}));
  // The POST body has sorted keys, and its request_id is "debug-export-" plus the command name. It
  // goes to the base URL plus "/command".
  EXPECT_EQ(runs[1],
            with_common({"--header", "Content-Type: application/json", "--data",
                         R"({"command":"list_windows","payload":{"type":"list_windows"},)"
                         R"("request_id":"debug-export-list_windows","schema_version":"1.0"})",
                         "http://127.0.0.1:8123/command"}));

  ASSERT_EQ(manifest.artifacts.size(), 2u);
  for (const auto& artifact : manifest.artifacts) {
    EXPECT_EQ(artifact.status, "ok") << artifact.path;
    // The endpoint's answers are stored as they came, sorted, not redacted.
    EXPECT_EQ(testing::read_text(root / artifact.path),
              "{\n  \"alpha\": {\n    \"token\": \"kept\"\n  },\n  \"zeta\": 1\n}\n");
  }
}

// The stderr text is trimmed of surrounding spaces and newlines, and an invalid byte in it becomes
// U+FFFD. Death by signal reports exit code −1 with empty text. Both HTML and empty output count
// as non-JSON.
TEST(RunCurlJsonTest, ReportsEachWayCurlCanFail) {
  TempDir dir;
  struct Case {
    const char* body;
    std::string expected;
  };
  const Case cases[] = {
      {"printf '  curl: (7) Failed to connect \\n\\n' >&2; exit 7",
       "curl failed for 'runtime/health.json' (exit code 7): curl: (7) Failed to connect"},
      {"printf 'curl: (22) bad \\377 byte' >&2; exit 22",
       "curl failed for 'runtime/health.json' (exit code 22): curl: (22) bad \xEF\xBF\xBD byte"},
      {"kill -KILL $$", "curl failed for 'runtime/health.json' (exit code -1): "},
      {"echo '<html>not json</html>'",
       "runtime endpoint for 'runtime/health.json' returned non-JSON data"},
      {"true", "runtime endpoint for 'runtime/health.json' returned non-JSON data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const FakeProgram curl(dir.path(), "curl", c.body);
    const RuntimeClient client{"http://127.0.0.1:1", curl.path().string()};
    const auto result = run_curl_json(client, "runtime/health.json", kCommon);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }

  // A path with no program behind it gives the "failed executing" message instead of an exit code.
  const RuntimeClient missing{"http://127.0.0.1:1", (dir / "no-such-curl").string()};
  const auto result = run_curl_json(missing, "runtime/health.json", kCommon);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "failed executing curl for 'runtime/health.json'");
}

// A file sits where the runtime folder should go, so writing fails even though curl answered. The
// second call fails in curl itself and must never create its output root.
TEST(RuntimeArtifactsTest, FailuresBecomeErrorEntriesAndNoFile) {
  TempDir dir;
  const auto root = dir / "bundle";
  testing::write_text(root / "runtime", "a file where the folder goes");
  BundleManifest manifest(testing::fixed_wall_time(), std::nullopt);

  const FakeProgram answering(dir.path(), "curl-ok", "echo '{}'");
  collect_runtime_get({"http://127.0.0.1:1", answering.path().string()}, root, manifest,
                      "runtime/health.json", "/health");
  const FakeProgram refusing(dir.path(), "curl-down", "echo 'curl: (7) refused' >&2; exit 7");
  collect_runtime_get({"http://127.0.0.1:1", refusing.path().string()}, dir / "other", manifest,
                      "runtime/health.json", "/health");

  // Entries are appended in call order, so index 0 is the write failure and index 1 the curl
  // failure.
  ASSERT_EQ(manifest.artifacts.size(), 2u);
  EXPECT_EQ(manifest.artifacts[0].status, "error");
  EXPECT_EQ(manifest.artifacts[0].message,
            "failed writing runtime artifact 'runtime/health.json': failed creating '" +
                (root / "runtime").string() + "'");
  EXPECT_EQ(manifest.artifacts[1].status, "error");
  EXPECT_EQ(manifest.artifacts[1].message,
            "curl failed for 'runtime/health.json' (exit code 7): curl: (7) refused");
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

}  // namespace
}  // namespace tessaframe::diagnostics
