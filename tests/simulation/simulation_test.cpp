#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/ax/api.hpp"
#include "platform/ax/stall_guard.hpp"
#include "simulation/fixed_seeds.hpp"
#include "simulation/report.hpp"
#include "simulation/runner.hpp"
#include "simulation/schedule.hpp"
#include "simulation/world.hpp"

namespace tessaframe::simulation {
namespace {

// A window the user moved, a preview, the permission revoked and given back,
// the displays rearranged, a recall, and nothing that depends on timing or on
// a count of calls: the two plays must agree to the end. (Chosen again when the
// schedules learnt display arrangements: seed 22 no longer has this shape.)
constexpr std::uint64_t kComparedSeed = 1258;

// A seed is the whole description of a run: played twice, it gives the same
// trace byte for byte (layout ids the helper draws at random are labelled).
TEST(SimulationTest, OneSeedTwiceGivesTheSameTrace) {
  for (const std::uint64_t seed : {7ULL, 1234ULL, 99991ULL}) {
    SCOPED_TRACE(seed);
    const RunResult first = run_schedule(make_schedule(seed));
    const RunResult second = run_schedule(make_schedule(seed));
    ASSERT_FALSE(first.trace.empty());
    EXPECT_EQ(first.trace, second.trace);
  }
}

// Both plays are in the trace, the second sending "strategy": "fast", and a
// schedule with nothing timing-dependent in it is compared to the end.
TEST(SimulationTest, BothStrategiesArePlayedAndCompared) {
  const RunResult result = run_schedule(make_schedule(kComparedSeed));
  ASSERT_FALSE(result.failure) << result.trace;
  EXPECT_TRUE(result.compared) << result.not_compared;
  EXPECT_GT(result.replies_compared, 0U);
  const auto second = result.trace.find("play 2:");
  ASSERT_NE(second, std::string::npos);
  const auto fast = result.trace.find(R"("strategy":"fast")");
  EXPECT_NE(fast, std::string::npos);
  EXPECT_GT(fast, second) << "the first play sent the fast strategy";
  EXPECT_NE(result.trace.find("strategies agree:"), std::string::npos);
}

// A busy span that began at a moment keeps its end when a later event hands
// the desktop a new switch table (the desktop counts a span from then), and
// ends with the other faults.
TEST(SimulationTest, BusySpanFromNowKeepsItsEnd) {
  namespace ax = platform::ax;
  const struct {
    EventKind later;
    std::chrono::milliseconds wait;
  } cases[] = {{EventKind::UserMoves, std::chrono::milliseconds(500)},
               {EventKind::ClearFaults, std::chrono::milliseconds(0)}};
  for (const auto& row : cases) {
    SCOPED_TRACE(event_name(row.later));
    World world(SceneSpec{.displays = "one",
                          .plugins = {},
                          .windows = {{.live = false, .title = "Ideas", .w = 300, .h = 200}}});
    const auto desktop = world.desktop();
    ax::set_messaging_timeout_at_start(*desktop);
    world.apply({.kind = EventKind::Busy, .a = 0, .b = 1500});
    desktop->sleep_for(std::chrono::milliseconds(1000));
    world.apply({.kind = row.later, .a = 0, .b = 400, .c = 300});
    const ax::Ref live_window = desktop->element_identity(world.windows().front().node);
    const auto before = desktop->elapsed();
    EXPECT_EQ(desktop->copy_attribute_value(live_window, ax::attr::kTitle).error, ax::kSuccess);
    EXPECT_EQ(desktop->elapsed() - before, row.wait);
  }
}

TEST(SimulationTest, FixedSeedsPass) {
  for (const FixedSeed& row : kFixedSeeds) {
    SCOPED_TRACE(std::to_string(row.seed) + " (" + row.found + ")");
    const Schedule schedule = make_schedule(row.seed);
    const RunResult result = run_schedule(schedule, false);
    EXPECT_FALSE(result.failure) << failure_report(schedule, *result.failure);
  }
}

// A batch that also runs under the sanitizers (scripts/dev sanitize).
TEST(SimulationTest, FirstHundredSeedsPass) {
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    const Schedule schedule = make_schedule(seed);
    const RunResult result = run_schedule(schedule, false);
    ASSERT_FALSE(result.failure) << failure_report(schedule, *result.failure);
  }
}

}  // namespace
}  // namespace tessaframe::simulation
