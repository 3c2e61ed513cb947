// A whole device session driven by the Node.js client in tests/e2e.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper_process.hpp"

namespace tessaframe::integration {
namespace {

using nlohmann::json;

// The device client's packages: the WebSocket client and the schema validator.
bool node_modules_installed() {
  // Only checks that each package directory exists under node_modules in TF_E2E_DIR, not its
  // version or contents; the first missing one returns false, so the tests that need the Node
  // client skip rather than fail.
  for (const char* package : {"ws", "ajv"}) {
    if (::access((std::string(TF_E2E_DIR) + "/node_modules/" + package).c_str(), F_OK) != 0) {
      return false;
    }
  }
  return true;
}

// Runs the Node script with the WebSocket URL and two request envelopes as arguments, then expects
// its standard output to hold exactly one JSON reply per line, in request order, matched by
// request_id.
TEST(DeviceSessionTest, NodeClientRoundTrip) {
  // find_on_path gives an empty string when no executable node is on PATH, which is what the skip
  // below tests; the script path is built first but only used after both checks.
  const std::string node = find_on_path("node");
  const std::string script = std::string(TF_E2E_DIR) + "/device_session.mjs";
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  if (!node_modules_installed()) GTEST_SKIP() << "run `npm ci` in tests/e2e first";
  // start_serving records a failure and returns nullptr when the helper never reports it started,
  // so ASSERT_NE stops the test with no helper to talk to.
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);

  const std::string url = "ws://127.0.0.1:" + std::to_string(helper->port()) + "/ws";
  // run_program kills the script and returns nullopt if it outlives kWaitLimit, so the first
  // assertion below tells a hang apart from a failing exit.
  const auto result = run_program(
      {node, script, url, R"({"schema_version":"1.0","command":"health","request_id":"n1"})",
       R"({"schema_version":"1.0","command":"list_snapshots","request_id":"n2"})"},
      kWaitLimit);
  ASSERT_TRUE(result) << "the node client did not finish";
  // Both parts are needed: WEXITSTATUS means something only when WIFEXITED holds, so a script
  // ended by a signal fails here too; its output is printed to show why.
  ASSERT_TRUE(WIFEXITED(result->wait_status) && WEXITSTATUS(result->wait_status) == 0)
      << result->out;

  std::vector<json> replies;
  std::istringstream lines(result->out);
  // The throwing json::parse is used, so a blank or non-JSON line from the script ends the test
  // with an exception instead of being skipped.
  for (std::string line; std::getline(lines, line);) replies.push_back(json::parse(line));
  // Two lines, one per envelope passed on the command line.
  ASSERT_EQ(replies.size(), 2u) << result->out;
  EXPECT_EQ(replies[0]["request_id"], "n1");
  EXPECT_EQ(replies[0]["data"]["status"], "healthy");
  EXPECT_EQ(replies[1]["request_id"], "n2");
  // The health reply is checked through data.status, the list reply through the top-level status
  // and a snapshots array, which may be empty.
  EXPECT_EQ(replies[1]["status"], "ok");
  EXPECT_TRUE(replies[1]["data"]["snapshots"].is_array());
}

// The script gets only the URL and carries its own requests and checks; the test judges it solely
// by a clean exit and shows its output otherwise.
TEST(DeviceSessionTest, RecallThenReopenEveryWindowTheRecallAsksFor) {
  const std::string node = find_on_path("node");
  const std::string script = std::string(TF_E2E_DIR) + "/recall_reopen_session.mjs";
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  if (!node_modules_installed()) GTEST_SKIP() << "run `npm ci` in tests/e2e first";
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);

  const std::string url = "ws://127.0.0.1:" + std::to_string(helper->port()) + "/ws";
  const auto result = run_program({node, script, url}, kWaitLimit);
  ASSERT_TRUE(result) << "the node client did not finish";
  EXPECT_TRUE(WIFEXITED(result->wait_status) && WEXITSTATUS(result->wait_status) == 0)
      << result->out;
}

// Every command and its main errors, every reply checked against protocol/.
TEST(DeviceSessionTest, EveryReplyShapeFollowsTheSchema) {
  const std::string node = find_on_path("node");
  const std::string script = std::string(TF_E2E_DIR) + "/protocol_session.mjs";
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  if (!node_modules_installed()) GTEST_SKIP() << "run `npm ci` in tests/e2e first";
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);

  const std::string url = "ws://127.0.0.1:" + std::to_string(helper->port()) + "/ws";
  const auto result = run_program({node, script, url}, kWaitLimit);
  ASSERT_TRUE(result) << "the node client did not finish";
  EXPECT_TRUE(WIFEXITED(result->wait_status) && WEXITSTATUS(result->wait_status) == 0)
      << result->out;
}

// For every command an envelope the schema accepts and one it refuses: the
// helper accepts and refuses the same ones.
TEST(DeviceSessionTest, TheSchemaAndTheHelperAcceptTheSameEnvelopes) {
  const std::string node = find_on_path("node");
  const std::string script = std::string(TF_E2E_DIR) + "/schema_agreement.mjs";
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  if (!node_modules_installed()) GTEST_SKIP() << "run `npm ci` in tests/e2e first";
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);

  const std::string url = "ws://127.0.0.1:" + std::to_string(helper->port()) + "/ws";
  const auto result = run_program({node, script, url}, kWaitLimit);
  ASSERT_TRUE(result) << "the node client did not finish";
  EXPECT_TRUE(WIFEXITED(result->wait_status) && WEXITSTATUS(result->wait_status) == 0)
      << result->out;
}

TEST(DeviceSessionTest, PythonClientRunsTheWholeSession) {
  // Debian's interpreter first: the packaged websockets is installed for it,
  // whatever python3 comes first on PATH.
  std::string python;
  // The fixed path is tried before the PATH lookup; an empty lookup result or a non-executable
  // file is passed over, and the first candidate whose probe exits 0 wins.
  for (const std::string& candidate : {std::string("/usr/bin/python3"), find_on_path("python3")}) {
    if (candidate.empty() || ::access(candidate.c_str(), X_OK) != 0) continue;
    // The probe imports the modules the script needs, so an interpreter without them is skipped
    // here instead of failing the session later.
    const auto probe =
        run_program({candidate, "-c", "import websockets.client, jsonschema"}, kWaitLimit);
    if (probe && WIFEXITED(probe->wait_status) && WEXITSTATUS(probe->wait_status) == 0) {
      python = candidate;
      break;
    }
  }
  // Skips only when neither candidate could import both modules.
  if (python.empty()) {
    GTEST_SKIP() << "install python3-websockets and python3-jsonschema (scripts/dev installs them)";
  }
  const std::string script = std::string(TF_E2E_DIR) + "/device_session.py";
  auto helper = HelperProcess::start_serving();
  ASSERT_NE(helper, nullptr);

  const std::string url = "ws://127.0.0.1:" + std::to_string(helper->port()) + "/ws";
  const auto result = run_program({python, script, url}, kWaitLimit);
  ASSERT_TRUE(result) << "the python client did not finish";
  EXPECT_TRUE(WIFEXITED(result->wait_status) && WEXITSTATUS(result->wait_status) == 0)
      << result->out;
}

}  // namespace
}  // namespace tessaframe::integration
