// What a failing schedule prints: its seed, the check, and the trace of the
// schedule reduced to the steps that still make it fail.
#pragma once

#include <string>

#include "simulation/runner.hpp"
#include "simulation/schedule.hpp"

namespace tessaframe::simulation {

std::string failure_report(const Schedule& schedule, const Failure& failure);

}  // namespace tessaframe::simulation
