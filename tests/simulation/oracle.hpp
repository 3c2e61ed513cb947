// The checks after every reply. They compare what the helper answered with
// what the simulated desktop shows (never with the helper's own account of
// it), and are skipped where something else (the user, another connection)
// may have changed the same windows while the command ran.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models.hpp"
#include "platform/ax/displays.hpp"
#include "simulation/runner.hpp"
#include "simulation/world.hpp"

namespace tessaframe::simulation {

// What the run saw while one request was under way.
struct Observation {
  nlohmann::json envelope;  // as sent
  std::vector<WindowView> before, after;
  std::vector<platform::ax::Rect> displays_before, displays_after;
  // A recall: the layout as stored when it began, and the displays with
  // their usable parts after the reply.
  std::optional<core::LayoutSnapshot> layout;
  std::vector<platform::ax::DisplayArea> areas_after;
  std::size_t presses_before = 0, presses_after = 0;
  // open_plugin_window with a wrench index: whether that wrench is on after
  // the reply.
  std::optional<bool> target_wrench_on;
  // Another connection's window work or a world event fell inside the span.
  bool disturbed = false;
  // No fault and no permission or application trouble at the start or the
  // end, and no press still on its way to take effect.
  bool quiet = false;
  // The same at the start only: a request that presses a wrench is never
  // quiet at its end, yet nothing from before it can come or move meanwhile.
  bool quiet_before = false;
  // Virtual time the request's own window tasks took, less what slow
  // answers added, in all and in its longest task.
  std::chrono::milliseconds task_time{0};
  std::chrono::milliseconds longest_task{0};
  // Actions and attribute writes of the request's tasks that reached an
  // application (answered or not).
  std::size_t changes_sent = 0;
};

std::optional<Failure> check_reply(const Observation& seen, const nlohmann::json& reply);

// A preview and then a recall of the same layout with nothing between them:
// the preview's outcomes are the recall's, apart from "bounds_read".
std::optional<Failure> check_preview_foretells(const nlohmann::json& preview,
                                               const nlohmann::json& recall);

}  // namespace tessaframe::simulation
