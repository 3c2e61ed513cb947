/*
 * Builds the text printed for a failing schedule: it shrinks the schedule to the steps that still
 * fail the same check, reruns the shrunken schedule, and joins the seed, the check, a replay line,
 * each kept step and the rerun's trace.
 */
#include "simulation/report.hpp"

#include <set>

namespace tessaframe::simulation {

std::string failure_report(const Schedule& schedule, const Failure& failure) {
  std::set<std::size_t> kept;
  const Schedule reduced = reduce(schedule, failure.check, &kept);
  const RunResult rerun = run_schedule(reduced);
  std::string keep_list;
  // Kept indices count steps of the original schedule, joined by commas for the replay line's
  // --keep; for example, kept {0,3,7} gives "0,3,7".
  for (const std::size_t i : kept) keep_list += (keep_list.empty() ? "" : ",") + std::to_string(i);
  std::string out = "seed " + std::to_string(schedule.seed) + " failed " + failure.check + ": " +
                    failure.detail + "\n";
  out += "reduced from " + std::to_string(schedule.steps.size()) + " to " +
         std::to_string(reduced.steps.size()) + " steps (replay: scripts/dev simulate --seed " +
         std::to_string(schedule.seed) + " --keep " + keep_list + ")\n";
  for (const Step& step : reduced.steps) out += "  step " + describe_step(step) + "\n";
  out += rerun.trace;
  return out;
}

}  // namespace tessaframe::simulation
