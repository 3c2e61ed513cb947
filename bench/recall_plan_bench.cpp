// Planning a recall alone (no window operations): a layout of N windows
// against N open windows, with the mix a real set shows: mostly plug-in
// windows, some sharing a title, a few non-plug-in windows, some open windows
// that match the layout and some that do not.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/commands/recall/recall_plan.hpp"

namespace {

using tessaframe::core::LayoutSnapshot;
using tessaframe::core::LayoutWindowState;
using tessaframe::core::WindowInfo;

const std::string kLive = "Ableton Live 12 Suite";

std::string plugin_title(std::size_t i) {
  // Every eighth window repeats the title of the one before: duplicate groups.
  const std::size_t n = (i % 8 == 7) ? i - 1 : i;
  return std::to_string(n / 4 + 1) + "-Track \u2014 Bus / Name: Plugin " + std::to_string(n);
}

LayoutSnapshot make_layout(std::size_t count) {
  LayoutSnapshot layout;
  for (std::size_t i = 0; i < count; ++i) {
    LayoutWindowState w;
    w.app_name = kLive;
    w.x = 10.0 * static_cast<double>(i);
    w.y = 20;
    w.width = 400;
    w.height = 300;
    w.visible = true;
    if (i % 10 == 9) {
      w.title = "Mixer " + std::to_string(i);
    } else {
      w.title = plugin_title(i);
      const std::string key = "tracks:" + std::to_string(i) + "/devices:0";
      w.device_locator.emplace();
      w.device_locator->track_group = "tracks";
      w.device_locator->device_path_key = key;
      w.plugin_instance_key = key;
      w.title_instance_ordinal = static_cast<std::uint32_t>(i % 8 == 7);
    }
    w.window_id = kLive + ":" + w.title + ":" + std::to_string(i);
    layout.windows.push_back(std::move(w));
  }
  return layout;
}

std::vector<WindowInfo> make_open_windows(std::size_t count) {
  std::vector<WindowInfo> open;
  for (std::size_t i = 0; i < count; ++i) {
    WindowInfo w;
    w.app_name = (i % 16 == 15) ? "Max" : kLive;
    // Two thirds match layout windows, the rest are strays to close.
    w.title = (i % 3 == 2) ? "99-Other/Stray " + std::to_string(i) : plugin_title(i);
    w.id = w.app_name + ":" + w.title + ":" + std::to_string(i);
    open.push_back(std::move(w));
  }
  return open;
}

void BM_PlanRecall(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const LayoutSnapshot layout = make_layout(count);
  const std::vector<WindowInfo> open = make_open_windows(count);
  if (!tessaframe::ipc::commands::plan_recall(layout, open)) {
    state.SkipWithError("the generated layout fails validation");
    return;
  }
  for (auto _ : state) {
    auto plan = tessaframe::ipc::commands::plan_recall(layout, open);
    benchmark::DoNotOptimize(plan);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_PlanRecall)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
