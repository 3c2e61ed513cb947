// Start-up, signals, configuration and the process's life, on the real binary.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <exception>
#include <thread>

#include <nlohmann/json.hpp>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// False when the wait timed out (nullopt) or the process ended by a signal; true only for a normal
// exit with `code`.
bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// Runs once per termination signal given to INSTANTIATE_TEST_SUITE_P below.
class SignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalTest, StopsTheServerButNotTheProcess) {
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);
  // Neither an open WebSocket session nor an idle keep-alive connection may
  // hold the stop back.
  WsClient session(helper->port());
  HttpClient idle(helper->port());
  // Both connections are open before the signal; the GET makes sure the idle one is really
  // established.
  ASSERT_EQ(idle.send(HttpRequest(http::verb::get, "/health")).status, 200u);

  helper->send_signal(GetParam());
  // The stop is logged in this order. After it the idle connection is closed and the port refuses
  // connections, yet the process stays alive.
  ASSERT_TRUE(helper->wait_for_message("shutdown signal received"));
  ASSERT_TRUE(helper->wait_for_message("tessaframe stopped"));
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_TRUE(connection_refused_within(helper->port(), std::chrono::seconds(5)));
  EXPECT_TRUE(helper->running());

  // Later signals do nothing: "quit" still finds the process and ends it
  // cleanly, where a default action would have killed it first.
  helper->send_signal(SIGTERM);
  helper->send_signal(SIGINT);
  helper->write_stdin("quit\n");
  const auto status = helper->wait_for_exit();
  // On failure, prints the raw wait status, or -1 when the wait timed out.
  EXPECT_TRUE(exited_with(status, 0)) << (status ? *status : -1);
  // Exactly one shutdown message shows that the two later signals were ignored.
  EXPECT_EQ(helper->count_messages("shutdown signal received"), 1u);
  EXPECT_EQ(helper->count_messages("server exited unexpectedly"), 0u);
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, SignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           // Names each instance after its signal instead of its index.
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST(LifecycleTest, QuitEndsTheProcessAtOnceWithoutStoppingTheServer) {
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);
  // White space around the command is trimmed. Exit 0 without "tessaframe stopped" shows that quit
  // does not stop the server first.
  helper->write_stdin("  quit \n");
  EXPECT_TRUE(exited_with(helper->wait_for_exit(), 0));
  EXPECT_EQ(helper->count_messages("tessaframe stopped"), 0u);
}

TEST(LifecycleTest, KeepsServingWhenWhateverReadsStandardErrorGoesAway) {
  // `helper 2>&1 | head -1`: the reader leaves after the first line; every
  // later log line (start-up, then request tracing) writes into a closed pipe.
  const std::uint16_t port = pick_free_port();
  // launch, not start_serving: nothing waits for a log line here, and readiness is found by
  // polling /health instead.
  auto helper = HelperProcess::launch(
      {{"VELLORAN_BIND_ADDR", "127.0.0.1:" + std::to_string(port)}, {"VELLORAN_LOG", "debug"}},
      /*stop_reading_after=*/1);
  ASSERT_NE(helper, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  unsigned status = 0;
  while (status == 0 && helper->running() && std::chrono::steady_clock::now() < deadline) {
    try {
      // Throws while the port is not listening yet; the loop also gives up if the process dies or
      // the deadline passes.
      status = http_get(port, "/health").status;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(10ms);  // not listening yet: poll again
    }
  }
  EXPECT_EQ(status, 200u);
  // A second request after start-up writes more debug tracing into the closed pipe and must still
  // be served.
  EXPECT_EQ(http_get(port, "/health").status, 200u);
  EXPECT_TRUE(helper->running());
  helper->write_stdin("quit\n");
  EXPECT_TRUE(exited_with(helper->wait_for_exit(), 0));
}

TEST(LifecycleTest, StartedLineNamesTheAddressAsConfigured) {
  // Port 0 is logged as configured, not as the port the system picked.
  auto helper = HelperProcess::launch({{"VELLORAN_BIND_ADDR", "127.0.0.1:0"}});
  ASSERT_NE(helper, nullptr);
  const auto started = helper->wait_for_message("tessaframe started");
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["fields"]["address"], "127.0.0.1:0");
  EXPECT_EQ((*started)["level"], "INFO");
  // Expected because the helper environment sets VELLORAN_SIMULATED_DESKTOP to 1 unless a test
  // overrides it.
  EXPECT_TRUE(helper->wait_for_line([](std::string_view line) {
    return line.find("driving the simulated desktop") != std::string_view::npos;
  }));
}

TEST(LifecycleTest, PortInUseEndsOnlyTheServer) {
  auto first = HelperProcess::start_serving();
  ASSERT_NE(first, nullptr);
  const std::string address = "127.0.0.1:" + std::to_string(first->port());
  // The second helper tries the first one's port; only its server task fails, and the process
  // keeps running with no started message.
  auto second = HelperProcess::launch({{"VELLORAN_BIND_ADDR", address}});
  ASSERT_NE(second, nullptr);
  const auto failure = second->wait_for_message("server exited unexpectedly");
  ASSERT_TRUE(failure);
  EXPECT_EQ((*failure)["level"], "ERROR");
  const std::string error = (*failure)["fields"]["error"];
  EXPECT_TRUE(error.starts_with("failed to bind TCP listener: ")) << error;
  EXPECT_TRUE(second->running());
  EXPECT_EQ(second->count_messages("tessaframe started"), 0u);
  // The first one is unaffected.
  EXPECT_EQ(http_get(first->port(), "/health").status, 200u);
  second->write_stdin("quit\n");
  EXPECT_TRUE(exited_with(second->wait_for_exit(), 0));
}

TEST(LifecycleTest, BindAddressMustBeALiteralSocketAddress) {
  // Rejected in turn: a host name, a missing port, a leading space, a port above 65535, and IPv6
  // without brackets.
  for (const char* address :
       {"localhost:7331", "127.0.0.1", " 127.0.0.1:7331", "127.0.0.1:70000", "::1:7331"}) {
    SCOPED_TRACE(address);
    auto helper = HelperProcess::launch({{"VELLORAN_BIND_ADDR", address}});
    ASSERT_NE(helper, nullptr);
    const auto failure = helper->wait_for_message("server exited unexpectedly");
    ASSERT_TRUE(failure);
    EXPECT_EQ((*failure)["fields"]["error"],
              "failed to parse bind address: invalid socket address syntax");
    EXPECT_TRUE(helper->running());
  }
}

TEST(LifecycleTest, UnusableLogFilterOverridesAreIgnored) {
  // Each value is one the helper cannot use as a filter, and start_serving must still succeed.
  for (const char* filter : {"ipc=loud", "=", "\xff\xfe"}) {
    SCOPED_TRACE(filter);
    auto helper = HelperProcess::start_serving({{"VELLORAN_LOG", filter}});
    ASSERT_NE(helper, nullptr);
    // The default filter is in force: info lines, no debug request tracing.
    EXPECT_EQ(http_get(helper->port(), "/health").status, 200u);
    helper->write_stdin("quit\n");
    ASSERT_TRUE(helper->wait_for_exit());
    // No line mentions the filter and none is at DEBUG level: the value is dropped silently and
    // the default filter applies.
    for (const auto& line : helper->lines()) {
      EXPECT_EQ(line.find("filter"), std::string::npos) << line;
      EXPECT_EQ(line.find("\"DEBUG\""), std::string::npos) << line;
    }
  }
}

TEST(LifecycleTest, RequestTracingFollowsTheLogFilter) {
  // Debug is enabled only for the ipc::trace target, on top of info elsewhere.
  auto helper = HelperProcess::start_serving({{"VELLORAN_LOG", "info,ipc::trace=debug"}});
  ASSERT_NE(helper, nullptr);
  // The query string is sent so the span's uri can be checked for it.
  ASSERT_EQ(http_get(helper->port(), "/health?x=1").status, 200u);
  const auto started = helper->wait_for_message("started processing request");
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["level"], "DEBUG");
  EXPECT_EQ((*started)["target"], "ipc::trace");
  EXPECT_EQ((*started)["span"]["name"], "request");
  EXPECT_EQ((*started)["span"]["method"], "GET");
  EXPECT_EQ((*started)["span"]["uri"], "/health?x=1");
  EXPECT_EQ((*started)["span"]["version"], "HTTP/1.1");
  const auto finished = helper->wait_for_message("finished processing request");
  ASSERT_TRUE(finished);
  EXPECT_EQ((*finished)["fields"]["status"], 200);
  const std::string latency = (*finished)["fields"]["latency"];
  EXPECT_TRUE(latency.ends_with(" ms")) << latency;
  EXPECT_EQ(helper->count_messages("response failed"), 0u);
}

TEST(LifecycleTest, EveryStandardErrorLineIsAJsonObject) {
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);
  {
    // The scope closes the WebSocket before going on. The nonsense text and the malformed POST
    // make the error paths log too.
    WsClient client(helper->port());
    client.send_text("nonsense");
    client.read_text();
  }
  EXPECT_EQ(post_command(helper->port(), "{", "application/json").status, 400u);
  helper->send_signal(SIGTERM);
  ASSERT_TRUE(helper->wait_for_message("tessaframe stopped"));
  const auto lines = helper->lines();
  // Start-up, the requests and the shutdown should give at least five lines.
  EXPECT_GE(lines.size(), 5u);
  for (const auto& line : lines) {
    // With exceptions off, an unparsable line yields a discarded value, which is not an object, so
    // the assertion prints the line.
    const auto parsed = json::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << line;
    for (const char* key : {"timestamp", "level", "fields", "target"}) {
      EXPECT_TRUE(parsed.contains(key)) << key << " in " << line;
    }
    EXPECT_TRUE(log_message(parsed)) << line;
  }
}

// The main thread's current system call, from /proc; nullopt where unreadable.
std::optional<long> main_thread_syscall(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  // A first field that is not a number fails the extraction and gives nullopt.
  if (!(file >> number)) return std::nullopt;
  return number;
}

TEST(LifecycleTest, EndOfInputFromAPipeKeepsServing) {
#if defined(SYS_pause)
  // On architectures without a pause call, a thread waiting for signals forever shows
  // rt_sigsuspend instead.
  constexpr long kBlockedForever = SYS_pause;
#else
  constexpr long kBlockedForever = SYS_rt_sigsuspend;
#endif
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);
  // Skipped when the kernel or permissions hide this file, since the wait below depends on it.
  if (!main_thread_syscall(helper->pid())) GTEST_SKIP() << "/proc/PID/syscall is not readable";
  helper->close_stdin();
  // Wait until the main thread has seen the end of input and settled.
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  // Polls every 5 ms until the main thread blocks in that call, the process ends, or the deadline
  // passes.
  while (helper->running() && main_thread_syscall(helper->pid()) != kBlockedForever &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(helper->running());
  EXPECT_EQ(main_thread_syscall(helper->pid()), kBlockedForever);
  // End of input on standard input must leave the server answering.
  EXPECT_EQ(http_get(helper->port(), "/health").status, 200u);
}

}  // namespace
}  // namespace tessaframe::integration
