// A first run that goes wrong, through the real binary and its terminal
// shell: the helper is not trusted, built ad hoc, and the system refuses the
// login item. It says so at start, in `doctor`, over the wire and in the log;
// the next launch of the same bundle sees the grant as one for another build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using nlohmann::json;
using ::testing::HasSubstr;

// Compared byte for byte with the error message of a refused window command, so a change in the
// helper's wording must be made here too.
constexpr std::string_view kPermissionMessage =
    "accessibility permission not granted. A macOS prompt should appear once. If it does not, "
    "open System Settings -> Privacy & Security -> Accessibility and enable Tessaframe (and "
    "Ableton Live/Max if applicable), then relaunch.";

// A scratch home directory per test, passed as HOME so the config directory and the start_at_login
// marker land there; the name joins the process id with a counter shared by every Home in the
// process, so two Homes in one run never share a path.
class Home {
 public:
  Home() {
    path_ = fs::temp_directory_path() /
            ("tf-first-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // Clears anything left by an earlier process that had the same pid before making the directory
    // afresh.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Home() {
    // The destructor must not throw, so removal errors go into an error_code that is ignored.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // The config directory under the scratch home, where the tests look for the start_at_login
  // marker file.
  fs::path config() const { return path_ / "Library/Application Support/Tessaframe"; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Waits on the helper's standard output, from line index from on, for a line equal to expected;
// false once the wait limit passes or the output closes without it.
bool has_output(HelperProcess& helper, std::string_view expected, std::size_t from = 0) {
  return helper
      .wait_for_output_line([expected](std::string_view line) { return line == expected; }, from)
      .has_value();
}

// Like has_output, but any line containing part matches.
bool has_output_containing(HelperProcess& helper, std::string_view part, std::size_t from = 0) {
  return helper
      .wait_for_output_line(
          [part](std::string_view line) { return line.find(part) != std::string_view::npos; },
          from)
      .has_value();
}

// Posts a minimal envelope with no payload to /command over a fresh HTTP connection per call and
// returns the parsed body, error replies included.
json command(std::uint16_t port, std::string_view name) {
  HttpClient client(port);
  const auto response = client.send(
      HttpRequest(http::verb::post, "/command")
          .header("Content-Type", "application/json")
          .with_body(json{{"schema_version", "1.0"}, {"request_id", "r"}, {"command", name}}.dump()));
  return json::parse(response.body);
}

// GET /health over its own connection; the parsed body carries data.accessibility_trusted.
json health(std::uint16_t port) {
  HttpClient client(port);
  return json::parse(client.send(HttpRequest(http::verb::get, "/health")).body);
}

// Two launches share one environment except the code hash and the login-item setting; the first
// runs in its own block so that helper has quit and its process object is destroyed before the
// second starts under the same HOME.
TEST(FirstRunTest, AnUntrustedAdHocBuildExplainsItselfAndTheNextLaunchSeesAStaleGrant) {
  Home home;
  const HelperProcess::Environment environment = {
      {"HOME", home.path().string()},
      {"VELLORAN_SIM_TRUST", "no"},
      {"VELLORAN_SIM_SIGNING", "ad_hoc"},
      {"VELLORAN_SIM_CODE_HASH", "aa01"},
      {"VELLORAN_SIM_LOGIN_ITEM", "fail"},
  };
  {
    auto helper = HelperProcess::start_serving(environment);
    ASSERT_NE(helper, nullptr);
    // One alert at start, with the way to the settings pane.
    ASSERT_TRUE(has_output(*helper, "alert: Tessaframe needs the Accessibility permission"));
    ASSERT_TRUE(has_output(*helper, "buttons:  1) Open Settings  2) Later"));
    // The start alert is answered before the doctor log entry and the menu line are awaited.
    helper->write_stdin("later\n");
    const auto doctor = helper->wait_for_message("accessibility permission doctor");
    ASSERT_TRUE(doctor);
    EXPECT_EQ((*doctor)["level"], "WARN");
    EXPECT_EQ((*doctor)["fields"]["verdict"], "not_granted");
    EXPECT_EQ((*doctor)["fields"]["signing"], "ad_hoc");
    EXPECT_EQ((*doctor)["fields"]["bundle_identifier"], "app.tessaframe.helper");
    ASSERT_TRUE(has_output(*helper, "menu: Start at Login [ ]  (type \"login\" or \"login on|off|status\")"));

    // The device is told: health says so, a window command names the permission.
    EXPECT_EQ(health(helper->port())["data"]["accessibility_trusted"], false);
    // A window command while untrusted must be refused with permission_denied and the exact
    // message above.
    const json refused = command(helper->port(), "list_windows");
    EXPECT_EQ(refused["error"]["code"], "permission_denied");
    EXPECT_EQ(refused["error"]["message"], kPermissionMessage);

    // Each interactive step records the output length first, so the search starts after it and
    // cannot match an earlier alert or buttons line with the same text.
    std::size_t from = helper->output_lines().size();
    helper->write_stdin("doctor\n");
    ASSERT_TRUE(has_output_containing(*helper, "alert: Accessibility Permission", from));
    EXPECT_TRUE(has_output(*helper, "signing: ad_hoc", from));
    EXPECT_TRUE(has_output_containing(*helper, "tccutil reset Accessibility app.tessaframe.helper", from));
    EXPECT_TRUE(has_output_containing(*helper, "x-apple.systempreferences:", from));
    ASSERT_TRUE(has_output(*helper, "buttons:  1) Open Settings  2) OK", from));
    // Answers the doctor alert before the next command is typed.
    helper->write_stdin("2\n");

    from = helper->output_lines().size();
    helper->write_stdin("login on\n");
    ASSERT_TRUE(has_output_containing(*helper, "alert: Start at Login Failed", from));
    // wait_for_message scans standard error for a JSON log entry whose fields.message equals this
    // text.
    EXPECT_TRUE(helper->wait_for_message("failed changing start at login"));
    from = helper->output_lines().size();
    helper->write_stdin("login status\n");
    // With the login item refused, the status still reads off.
    EXPECT_TRUE(has_output_containing(*helper, "Start at Login is off.", from));
    // count_messages reads all of standard error from its start, so this checks the launch prompt
    // was logged exactly once over everything this helper printed.
    EXPECT_EQ(helper->count_messages("[ax] accessibility permission not granted \u2014 system prompt requested at launch"), 1u);
    helper->write_stdin("quit\n");
    // quit must end the process within the wait limit; otherwise the destructor would kill it.
    ASSERT_TRUE(helper->wait_for_exit());
  }

  // The next launch of the same bundle, rebuilt (another unique hash), still
  // not trusted, now with a system that takes the login item.
  HelperProcess::Environment next = environment;
  // With the variable erased the simulation falls back to its default, which this launch expects
  // to take the login item.
  next.erase("VELLORAN_SIM_LOGIN_ITEM");
  // Only the code hash differs from the first launch, so the grant is seen as one for another
  // build of the same bundle.
  next["VELLORAN_SIM_CODE_HASH"] = "bb02";
  auto helper = HelperProcess::start_serving(next);
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(has_output(*helper, "alert: Tessaframe needs the Accessibility permission"));
  EXPECT_TRUE(has_output_containing(*helper, "granted to another build"));
  // An empty line answers the start alert.
  helper->write_stdin("\n");
  const auto doctor = helper->wait_for_message("accessibility permission doctor");
  ASSERT_TRUE(doctor);
  EXPECT_EQ((*doctor)["fields"]["verdict"], "granted_to_another_build");

  const std::size_t from = helper->output_lines().size();
  helper->write_stdin("login on\n");
  EXPECT_TRUE(has_output_containing(*helper, "Start at Login is on.", from));
  // Turning it on must write the marker file under the scratch home.
  EXPECT_TRUE(fs::exists(home.config() / "start_at_login"));
  helper->write_stdin("quit\n");
  ASSERT_TRUE(helper->wait_for_exit());
}

// The simulation grants trust 1500 ms after start; health is polled every 50 ms until it reports
// trusted or kWaitLimit passes, and then a window command must succeed.
TEST(FirstRunTest, AGrantGivenWhileRunningReachesHealthWithinASecond) {
  Home home;
  auto helper = HelperProcess::start_serving(
      {{"HOME", home.path().string()}, {"VELLORAN_SIM_TRUST", "after:1500"}});
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(has_output(*helper, "alert: Tessaframe needs the Accessibility permission"));
  helper->write_stdin("\n");
  // The deadline bounds the loop if trust never arrives, so the test fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  bool trusted = false;
  while (!trusted && std::chrono::steady_clock::now() < deadline) {
    trusted = health(helper->port())["data"]["accessibility_trusted"] == true;
    if (!trusted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(trusted);
  EXPECT_EQ(command(helper->port(), "list_windows")["status"], "ok");
}

TEST(FirstRunTest, ALoginItemSwitchedOffInSettingsShowsAndLeadsThereAndTheMenuReadsItAfresh) {
  Home home;
  auto helper = HelperProcess::start_serving(
      {{"HOME", home.path().string()}, {"VELLORAN_SIM_LOGIN_ITEM", "needs_approval"}});
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(
      has_output(*helper, "menu: Start at Login [ ]  (type \"login\" or \"login on|off|status\")"));

  // Registered, but the system waits for the person: said so, and shown so.
  std::size_t from = helper->output_lines().size();
  helper->write_stdin("login on\n");
  // The marker file exists though approval is still pending.
  EXPECT_TRUE(has_output_containing(*helper, "Start at Login needs your approval", from));
  EXPECT_TRUE(fs::exists(home.config() / "start_at_login"));
  from = helper->output_lines().size();
  helper->write_stdin("menu\n");
  EXPECT_TRUE(has_output(
      *helper,
      "menu: Start at Login (needs approval) [ ]  (type \"login\" or \"login on|off|status\")",
      from));
  // With approval pending, the bare login command opens the login items settings instead of
  // toggling, and the marker must still exist afterwards.
  helper->write_stdin("login\n");
  EXPECT_TRUE(helper->wait_for_message("opened login items settings"));
  EXPECT_TRUE(fs::exists(home.config() / "start_at_login")) << "choosing it registers nothing";

  // Removed behind the helper's back: the next listing shows it off.
  fs::remove(home.config() / "start_at_login");
  from = helper->output_lines().size();
  helper->write_stdin("menu\n");
  EXPECT_TRUE(has_output(
      *helper, "menu: Start at Login [ ]  (type \"login\" or \"login on|off|status\")", from));
  helper->write_stdin("quit\n");
  ASSERT_TRUE(helper->wait_for_exit());
}

}  // namespace
}  // namespace tessaframe::integration
