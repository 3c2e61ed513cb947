// Commands that drive wrenches take turns: on the simulated desktop, two
// openings of one window sent at once must not press its wrench twice (the
// second press would close what the first opened).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "core/blocking_pool.hpp"
#include "core/commands.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/dispatcher.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/operations.hpp"
#include "platform/sim/demo_scene.hpp"

namespace tessaframe::ipc::commands {
namespace {

using json = nlohmann::json;

// Two identical open commands are dispatched at once on one io_context, and the test expects one
// to press the wrench and the other to find the window already open, so both replies come back
// "ok".
TEST(WrenchSerialisation, TwoOpeningsOfOneWindowAtOnceLeaveItOpenAfterOneClick) {
  const auto desktop = std::make_shared<platform::sim::SimDesktop>(platform::sim::ClockMode::Virtual);
  platform::sim::populate_demo_scene(*desktop);
  constexpr platform::sim::DeviceId kDelay = 1;  // "1-Audio/Delay", closed
  ASSERT_EQ(desktop->plugin_window_of(kDelay), 0u);

  // With four blocking workers the two commands' blocking work could overlap, so only the
  // dispatcher's turn-taking keeps both from pressing the wrench.
  auto pool = std::make_shared<core::BlockingPool>(4);
  AppState state;
  state.ax = std::make_shared<platform::ax::AxLayerOperations>(desktop);
  state.blocking = pool.get();

  // The envelope is parsed afresh for each spawn, so both commands are identical: same title,
  // ordinal 0, instance key and device locator, asking for the window at 300,200 sized 460x300.
  const json envelope = {
      {"schema_version", "1.0"},
      {"command", "open_plugin_window"},
      {"payload",
       {{"type", "open_plugin_window"},
        {"title", "1-Audio/Delay"},
        {"title_instance_ordinal", 0},
        {"plugin_instance_key", "dev-1"},
        {"device_locator",
         {{"track_group", "tracks"},
          {"track_index", 0},
          {"device_path_segments", json::array({{{"kind", "devices"}, {"index", 1}}})},
          {"device_path_key", "dev-1"}}},
        {"wrench_position_index", 1},
        {"x", 300},
        {"y", 200},
        {"w", 460},
        {"h", 300}}}};

  boost::asio::io_context io;
  // The work guard keeps io.run() from returning while the coroutines wait on the blocking pool;
  // the completion handler resets it after the second reply, which lets run() return.
  auto work = boost::asio::make_work_guard(io);
  std::vector<json> replies;
  for (int i = 0; i < 2; ++i) {
    auto parsed = core::parse_command_envelope(envelope.dump());
    ASSERT_TRUE(parsed);
    // Both coroutines are queued before io.run() starts, so neither has begun when the other is
    // spawned.
    boost::asio::co_spawn(io, dispatch_command(state, std::move(*parsed)),
                          [&](std::exception_ptr e, ResponseEnvelope reply) {
                            ASSERT_FALSE(e);
                            replies.push_back(json::parse(*reply.to_json_text()));
                            if (replies.size() == 2) work.reset();
                          });
  }
  io.run();

  ASSERT_EQ(replies.size(), 2u);
  std::multiset<std::string> reasons;
  for (const json& r : replies) {
    ASSERT_EQ(r["status"], "ok") << r.dump();
    reasons.insert(r["data"]["reason"].get<std::string>());
  }
  // One command opened the window and reports an empty reason, the other reports
  // "already_open_ordinal"; a multiset compares them whichever finished first.
  EXPECT_EQ(reasons, (std::multiset<std::string>{"", "already_open_ordinal"}));
  // Exactly one press: a second one would toggle the window shut again.
  EXPECT_EQ(desktop->press_count(desktop->wrench_of(kDelay)), 1u);
  const platform::sim::NodeId window = desktop->plugin_window_of(kDelay);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(desktop->window_state(window).position, (platform::ax::Point{300, 200}));
  // Every reference the simulated desktop handed out must be released once both commands are done;
  // describe_outstanding lists any that are not.
  EXPECT_EQ(desktop->outstanding_references(), 0u) << desktop->describe_outstanding();
}

}  // namespace
}  // namespace tessaframe::ipc::commands
