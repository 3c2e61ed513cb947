// Plays one schedule in-process: the dispatcher and the command layer over
// the simulated desktop on its virtual clock, one to four device connections
// sending commands, the world's events landing between window tasks. One
// thread, and the window work that runs on blocking workers in the helper
// runs here on an executor of the run's own, one task at a time: the same
// schedule gives the same trace, byte for byte.
//
// Every schedule is played twice: once as drawn (recalls by the written
// routine) and once with "strategy": "fast" in every recall and preview.
// Each play passes the checks on its own; where nothing in the schedule
// depends on timing or on how many calls were made, the two must also end
// on the same desktop with the same recall replies (check
// "strategies_agree").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "simulation/schedule.hpp"

namespace tessaframe::simulation {

struct Failure {
  std::string check;   // which check failed: a short fixed name
  std::string detail;  // what was expected and what the desktop showed
};

struct RunResult {
  std::string trace;  // empty unless asked for
  std::optional<Failure> failure;
  // Whether the two plays were compared to the end (the final desktop too);
  // if not, why (the first reason met). The recall and preview replies are
  // compared up to where the plays may part.
  bool compared = false;
  std::string not_compared;
  std::size_t replies_compared = 0;
};

// Without `trace` the run checks everything and writes nothing down (a batch
// of thousands; a failure is replayed with its trace).
RunResult run_schedule(const Schedule& schedule, bool trace = true);

// The schedule with steps dropped, one at a time, while it still fails the
// same check: what a reader needs to see the fault. `kept` gets the indices
// of the steps that remain.
Schedule reduce(const Schedule& schedule, const std::string& check, std::set<std::size_t>* kept);

// Only the steps whose indices are in `keep`, in order.
Schedule keep_steps(const Schedule& schedule, const std::set<std::size_t>& keep);

}  // namespace tessaframe::simulation
