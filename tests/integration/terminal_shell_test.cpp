// The terminal shell of the real binary: status titles and the menu on
// standard output, commands and alert answers on standard input.
#include <dirent.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../unit/shell/local_http_server.hpp"
#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

using nlohmann::json;

std::string set_status_command(std::string_view id, std::string_view message,
                               std::optional<std::uint64_t> hold_ms) {
  json payload = {{"type", "set_status"}, {"message", message}};
  if (hold_ms) payload["clear_after_ms"] = *hold_ms;
  return json{{"schema_version", "1.0"},
              {"request_id", id},
              {"command", "set_status"},
              {"payload", payload}}
      .dump();
}

// The number of threads of a process, from /proc/PID/task; -1 when unreadable.
int thread_count(pid_t pid) {
  DIR* tasks = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

auto line_is(std::string expected) {
  return [expected = std::move(expected)](std::string_view line) { return line == expected; };
}

// The index of the first output line from `from` on that equals `expected`.
std::optional<std::size_t> wait_for_output(HelperProcess& helper, const std::string& expected,
                                           std::size_t from = 0) {
  if (!helper.wait_for_output_line(line_is(expected), from)) return std::nullopt;
  const auto lines = helper.output_lines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == expected) return i;
  }
  return std::nullopt;
}

TEST(TerminalShellTest, ShowsTitlesAndTheMenuAndAnswersTypedCommands) {
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(wait_for_output(*helper, "menu: Quit  (type \"quit\")"));
  const auto start = helper->output_lines();
  ASSERT_GE(start.size(), 7u);
  EXPECT_EQ(start[0], "status: TF: Idle");
  EXPECT_EQ(start[1], "menu: Version: " TF_PROJECT_VERSION);
  EXPECT_EQ(start[2], "menu: Support  (type \"support\")");
  EXPECT_EQ(start[3], "menu: Export Debug Logs...  (type \"export\" or \"export PATH\")");
  EXPECT_EQ(start[4], "menu: About  (type \"about\")");
  EXPECT_EQ(start[5], "menu: ----");
  // The update check found nothing listening and said so; it is not fatal.
  ASSERT_TRUE(helper->wait_for_message("update check request failed"));

  {
    WsClient device(helper->port());
    device.send_text(set_status_command("s1", "Recalling \"Mix\"", 0));
    EXPECT_EQ(json::parse(device.read_text())["status"], "ok");
  }
  const auto shown = wait_for_output(*helper, "status: Recalling \"Mix\"");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(wait_for_output(*helper, "status: TF: Idle", *shown + 1));

  const std::size_t before = helper->output_lines().size();
  helper->write_stdin("help\nfrobnicate\n");
  EXPECT_TRUE(wait_for_output(*helper, "commands:", before));
  EXPECT_TRUE(helper->wait_for_output_line(
      [](std::string_view line) { return line.starts_with("unknown command \"frobnicate\""); },
      before));

  helper->write_stdin("QUIT\n");
  const auto status = helper->wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A device sending set_status in a loop must not cost the helper a thread
// per title, and the title still ends at idle.
TEST(TerminalShellTest, ABurstOfTitlesAddsNoThreadsAndEndsIdle) {
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);
  // The update check runs before the shell's run loop, with a child process
  // and its readers: the baseline is counted once both are behind us.
  ASSERT_TRUE(helper->wait_for_message("update check request failed"));
  WsClient device(helper->port());
  device.send_text(set_status_command("warm-up", "warm-up", 0));
  ASSERT_EQ(json::parse(device.read_text())["status"], "ok");
  const auto warm = wait_for_output(*helper, "status: warm-up");
  ASSERT_TRUE(warm);
  ASSERT_TRUE(wait_for_output(*helper, "status: TF: Idle", *warm + 1));
  const int baseline = thread_count(helper->pid());
  if (baseline < 0) GTEST_SKIP() << "/proc/PID/task is not readable";

  constexpr int kTitles = 10000;
  int most = baseline;
  for (int i = 0; i < kTitles; ++i) {
    device.send_text(set_status_command(std::to_string(i), "title " + std::to_string(i), 1000));
    const json reply = json::parse(device.read_text());
    ASSERT_EQ(reply["status"], "ok") << reply.dump();
    if (i % 500 == 0) most = std::max(most, thread_count(helper->pid()));
  }
  most = std::max(most, thread_count(helper->pid()));
  EXPECT_EQ(most, baseline);

  const auto last = wait_for_output(*helper, "status: title " + std::to_string(kTitles - 1));
  ASSERT_TRUE(last);
  EXPECT_TRUE(wait_for_output(*helper, "status: TF: Idle", *last + 1));
  EXPECT_EQ(helper->output_lines().back(), "status: TF: Idle");
  EXPECT_EQ(thread_count(helper->pid()), baseline);
}

TEST(TerminalShellTest, TheUpdateAlertReadsItsAnswerBeforeTheMenuIsServed) {
  shell::testing::LocalHttpServer releases(shell::testing::http_response(
      200, "OK", R"({"version":"999.0.0","download_url":"https://downloads.tessaframe.app/t"})"));
  auto helper = HelperProcess::start_serving({{"VELLORAN_UPDATE_URL", releases.url()}});
  ASSERT_NE(helper, nullptr);
  const auto buttons = wait_for_output(*helper, "buttons:  1) Download  2) Remind me later");
  ASSERT_TRUE(buttons);
  ASSERT_GE(*buttons, 3u);
  const auto lines = helper->output_lines();
  EXPECT_EQ(lines[*buttons - 3], "alert: Tessaframe Update Available");
  EXPECT_EQ(lines[*buttons - 2], "Version 999.0.0 is available.");
  EXPECT_EQ(lines[*buttons - 1], "You are running " TF_PROJECT_VERSION ".");
  const auto announced = helper->wait_for_message("new helper update available");
  ASSERT_TRUE(announced);
  EXPECT_EQ((*announced)["fields"]["latest_version"], "999.0.0");
  ASSERT_EQ(releases.requests().size(), 1u);
  EXPECT_THAT(releases.requests()[0],
              ::testing::HasSubstr("User-Agent: Tessaframe/" TF_PROJECT_VERSION "\r\n"));

  // "Remind me later", then the menu answers. (Typed answers are not echoed
  // from a pipe: the reply follows the prompt on its line.)
  helper->write_stdin("remind\nabout me\n");
  EXPECT_TRUE(helper->wait_for_output_line([](std::string_view line) {
    return line.find("\"about\" takes no argument") != std::string_view::npos;
  }));
  helper->write_stdin("quit\n");
  EXPECT_TRUE(helper->wait_for_exit());
}

}  // namespace
}  // namespace tessaframe::integration
