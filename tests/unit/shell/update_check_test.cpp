/*
 * Tests the update check end to end: a local HTTP server serves a canned response, the real system
 * process runner runs curl against it, a fake status bar records alerts and opened URLs, and a log
 * capture records log events. Each test builds an UpdateCheck from a version supplier, a process
 * runner and a manifest URL, then calls maybe_prompt_for_available_update once. It then inspects
 * the requests the server saw, the alerts shown and the logged messages with their levels and
 * fields. Some tests swap the runner for a lambda to simulate curl failing to start or ending by
 * signal, and the last test reads the manifest URL from an environment variable.
 */
#include "shell/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "local_http_server.hpp"
#include "shell_test_support.hpp"

namespace tessaframe::shell {
namespace {

using ::testing::ElementsAre;
using testing::FakeStatusBar;
using ::testing::HasSubstr;
using testing::http_response;
using ::testing::IsEmpty;
using testing::LocalHttpServer;
using testing::LogCapture;
using ::testing::StartsWith;

// The installed version every check_against test reports unless told otherwise; it also appears in
// the expected user agent and alert text.
constexpr std::string_view kCurrent = "1.2.3";
// The version carries surrounding spaces and the manifest has both a mac url and a top-level url;
// the alert expects the trimmed "1.3.0", and the download opens the mac URL, not the top-level
// one.
constexpr std::string_view kNewer =
    R"({"version":" 1.3.0 ","mac":{"url":"https://downloads.tessaframe.app/mac.dmg"},)"
    R"("url":"https://tessaframe.app/"})";

// Uses the real process runner so curl actually contacts the local server. Passing an unexpected
// value as version simulates a missing local version. The lambda captures version by value, so the
// check holds its own copy after this returns.
UpdateCheck check_against(const LocalHttpServer& server,
                          std::expected<std::string, std::string> version = std::string(kCurrent)) {
  return UpdateCheck{
      .app_version = [version] { return version; },
      .run_process = system_process_runner(),
      .manifest_url = server.url(),
  };
}

// Pins the exact curl argument list: --fail turns HTTP error statuses into a nonzero exit, the two
// time limits bound a slow or silent server, and the URL is the last argument.
TEST(UpdateCheckTest, CurlGetsExactlyTheWrittenArguments) {
  EXPECT_THAT(curl_arguments("1.2.3", "https://example.test/v.json"),
              ElementsAre("curl", "--silent", "--show-error", "--location", "--fail", "--max-time",
                          "4", "--connect-timeout", "2", "--header", "Accept: application/json",
                          "--user-agent", "Tessaframe/1.2.3", "https://example.test/v.json"));
}

TEST(UpdateCheckTest, ANewerVersionIsOfferedAndDownloadOpensItsUrl) {
  LocalHttpServer server(http_response(200, "OK", kNewer));
  FakeStatusBar bar;
  // With kAlertFirstButton the fake answers "Download", so the step that opens the download URL
  // runs.
  bar.alert_answer = kAlertFirstButton;
  LogCapture capture;
  maybe_prompt_for_available_update(bar, check_against(server));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request path is the path in server.url(), which check_against passes as manifest_url.
  EXPECT_THAT(requests[0], StartsWith("GET /downloads/tessaframe/release/version.json HTTP/1.1"));
  EXPECT_THAT(requests[0], HasSubstr("Accept: application/json\r\n"));
  EXPECT_THAT(requests[0], HasSubstr("User-Agent: Tessaframe/1.2.3\r\n"));

  ASSERT_EQ(bar.alerts.size(), 1u);
  EXPECT_EQ(bar.alerts[0].message_text, "Tessaframe Update Available");
  EXPECT_EQ(bar.alerts[0].informative_text, "Version 1.3.0 is available.\nYou are running 1.2.3.");
  EXPECT_THAT(bar.alerts[0].buttons, ElementsAre("Download", "Remind me later"));
  EXPECT_THAT(bar.opened, ElementsAre("https://downloads.tessaframe.app/mac.dmg"));

  // The announcement is logged once at INFO with both versions as fields, and problems() (the WARN
  // and ERROR lines) stays empty.
  const auto announced = capture.with_message("new helper update available");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0]["level"], "INFO");
  EXPECT_EQ(announced[0]["fields"]["current_version"], "1.2.3");
  EXPECT_EQ(announced[0]["fields"]["latest_version"], "1.3.0");
  EXPECT_THAT(capture.problems(), IsEmpty());
}

TEST(UpdateCheckTest, RemindMeLaterOpensNothing) {
  LocalHttpServer server(http_response(200, "OK", kNewer));
  FakeStatusBar bar;
  // kAlertFirstButton + 1 is the second button, "Remind me later"; the alert is still shown once,
  // but nothing is opened.
  bar.alert_answer = kAlertFirstButton + 1;
  maybe_prompt_for_available_update(bar, check_against(server));
  EXPECT_EQ(bar.alerts.size(), 1u);
  EXPECT_THAT(bar.opened, IsEmpty());
}

// Answers that end the check without an alert, with the line each logs.
TEST(UpdateCheckTest, AnswersWithoutAnUpdateAreLoggedAndNeverShown) {
  // Each case pairs a server response with the problem lines it must log; an empty problems list
  // means the check ends quietly, as for an equal or older version.
  struct Case {
    std::string_view name;
    std::string response;
    std::vector<std::string> problems;  // WARN/ERROR messages, in order
    std::string_view detail;            // in the last problem's error or stderr field
  };
  const Case cases[] = {
      {"same version",
       http_response(200, "OK", R"({"version":"v1.2.3","url":"https://u"})"),
       {},
       ""},
      {"older version",
       http_response(200, "OK", R"({"version":"1.2.2.9","url":"https://u"})"),
       {},
       ""},
      {"not found",
       http_response(404, "Not Found", "no such file"),
       {"update check request failed"},
       "404"},
      {"server error",
       http_response(500, "Internal Server Error", "{}"),
       {"update check request failed"},
       "500"},
      {"not JSON",
       http_response(200, "OK", "<html>maintenance</html>"),
       {"update check failed"},
       "failed to parse update manifest JSON: "},
      {"version not text",
       http_response(200, "OK", R"({"version":2})"),
       {"update check failed"},
       "invalid type: integer `2`, expected a string"},
      {"version twice",
       http_response(200, "OK", R"({"version":"9","version":"9"})"),
       {"update check failed"},
       "duplicate field `version`"},
      {"blank version",
       http_response(200, "OK", R"({"version":" ","url":"https://u"})"),
       {"update manifest is missing a version"},
       ""},
      {"no usable URL",
       http_response(200, "OK", R"({"version":"2","mac":{"url":" "}})"),
       {"new version found but download URL was missing in manifest"},
       ""},
  };
  // Each case gets its own server, status bar and capture, so requests and log lines from one case
  // never count toward the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(c.response);
    FakeStatusBar bar;
    LogCapture capture;
    maybe_prompt_for_available_update(bar, check_against(server));
    // Every case still makes exactly one request, because each of these outcomes is decided after
    // the fetch.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_THAT(bar.alerts, IsEmpty());
    EXPECT_THAT(capture.problems(), ::testing::ElementsAreArray(c.problems));
    EXPECT_THAT(capture.with_message("new helper update available"), IsEmpty());
    if (c.problems.empty()) continue;
    // Only the last problem's event is inspected in detail, and it must be a single WARN line.
    const auto events = capture.with_message(c.problems.back());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["level"], "WARN");
    const auto& fields = events[0]["fields"];
    // Parse failures carry an error field, while request failures carry exit_code and stderr; each
    // case checks whichever fields its event has.
    if (fields.contains("error")) {
      EXPECT_THAT(fields["error"].get<std::string>(), HasSubstr(std::string(c.detail)));
    }
    if (fields.contains("stderr")) {
      EXPECT_EQ(fields["exit_code"], 22);  // --fail turns HTTP errors into 22
      EXPECT_THAT(fields["stderr"].get<std::string>(), HasSubstr(std::string(c.detail)));
      // Curl's trailing newline must not reach the logged stderr.
      EXPECT_THAT(fields["stderr"].get<std::string>(), ::testing::Not(::testing::EndsWith("\n")));
    }
  }
}

// The server is destroyed at the closing brace, so the saved URL no longer reaches a server and
// curl exits with 7.
TEST(UpdateCheckTest, ADeadServerIsARequestFailure) {
  std::string url;
  {
    LocalHttpServer gone(http_response(200, "OK", kNewer));
    url = gone.url();
  }
  FakeStatusBar bar;
  LogCapture capture;
  // Positional aggregate initialization, in member order: version supplier, runner, then URL.
  maybe_prompt_for_available_update(
      bar, UpdateCheck{[] { return std::expected<std::string, std::string>("1.0"); },
                       system_process_runner(), url});
  const auto events = capture.with_message("update check request failed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["fields"]["exit_code"], 7);  // could not connect
  EXPECT_THAT(bar.alerts, IsEmpty());
}

// With no local version the check stops before running curl, logs at ERROR with the supplier's
// message, and shows no alert.
TEST(UpdateCheckTest, WithoutAnInstalledVersionNoRequestIsMade) {
  LocalHttpServer server(http_response(200, "OK", kNewer));
  FakeStatusBar bar;
  LogCapture capture;
  maybe_prompt_for_available_update(bar,
                                    check_against(server, std::unexpected("version.json missing")));
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_THAT(bar.alerts, IsEmpty());
  const auto events =
      capture.with_message("local app version is unavailable; update check aborted");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "ERROR");
  EXPECT_EQ(events[0]["fields"]["error"], "version.json missing");
}

// A runner that cannot launch its program makes the check fail with the runner's error text after
// a fixed prefix.
TEST(UpdateCheckTest, CurlThatCannotStartFailsTheCheck) {
  FakeStatusBar bar;
  LogCapture capture;
  maybe_prompt_for_available_update(
      bar, UpdateCheck{
               .app_version = [] { return std::expected<std::string, std::string>("1.0"); },
               .run_process =
                   [](std::span<const std::string>, util::ChildOutput) {
                     return std::expected<util::ProcessOutput, std::string>(
                         std::unexpected("No such file or directory"));
                   },
               .manifest_url = "https://example.test/",
           });
  const auto events = capture.with_message("update check failed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["fields"]["error"],
            "failed to execute curl for update check: No such file or directory");
}

// An exit code of -1 marks a child ended by a signal, as the child process tests show. The invalid
// leading byte is logged as U+FFFD, and the trailing space and newline are dropped.
TEST(UpdateCheckTest, ASignalEndingCurlIsExitCodeMinusOne) {
  FakeStatusBar bar;
  LogCapture capture;
  maybe_prompt_for_available_update(
      bar, UpdateCheck{
               .app_version = [] { return std::expected<std::string, std::string>("1.0"); },
               .run_process =
                   [](std::span<const std::string>, util::ChildOutput) {
                     return std::expected<util::ProcessOutput, std::string>(
                         util::ProcessOutput{-1, "", "\xFF killed \n"});
                   },
               .manifest_url = "https://example.test/",
           });
  const auto events = capture.with_message("update check request failed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["fields"]["exit_code"], -1);
  EXPECT_EQ(events[0]["fields"]["stderr"], "\uFFFD killed");
}

// Only http or https URLs, in any letter case and after trimming, replace kDefaultManifestUrl. An
// unset or empty variable falls back silently; anything else, including a scheme with no host,
// falls back and logs one problem.
TEST(UpdateCheckTest, TheManifestUrlComesFromTheEnvironmentWhenItIsAWebUrl) {
  const std::string name(kUpdateUrlEnvVar);
  struct Case {
    const char* value;  // nullptr: unset
    std::string_view url;
    bool warned;
  };
  const Case cases[] = {
      {nullptr, kDefaultManifestUrl, false},
      {"", kDefaultManifestUrl, false},
      {"http://127.0.0.1:8080/v.json", "http://127.0.0.1:8080/v.json", false},
      {" HTTPS://staging.tessaframe.app/v.json\n", "HTTPS://staging.tessaframe.app/v.json", false},
      {"--config=/etc/passwd", kDefaultManifestUrl, true},
      {"file:///etc/passwd", kDefaultManifestUrl, true},
      {"https://", kDefaultManifestUrl, true},
  };
  // setenv and unsetenv change the whole process environment, so the variable is unset again after
  // the loop to keep it away from later tests.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), c.value, 1);
    }
    LogCapture capture;
    EXPECT_EQ(update_manifest_url(), c.url);
    EXPECT_EQ(capture.problems().size(), c.warned ? 1u : 0u);
  }
  ::unsetenv(name.c_str());
}

}  // namespace
}  // namespace tessaframe::shell
