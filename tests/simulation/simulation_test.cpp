#include <gtest/gtest.h>

#include <string>

#include "simulation/fixed_seeds.hpp"
#include "simulation/report.hpp"
#include "simulation/runner.hpp"
#include "simulation/schedule.hpp"

namespace tessaframe::simulation {
namespace {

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
