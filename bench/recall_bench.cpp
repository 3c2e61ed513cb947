// The window work of one recall, as a Mac user feels it: every Accessibility
// call is a round trip to the music application, and every window placed
// waits for its size change to settle.
//
// For 3, 12 and 36 plug-in windows the recall command runs against the
// simulated desktop on the real clock (the settle pauses really pass), once
// with every window away from its stored frame and once with every window
// already in place, and again with a latency added to each application call,
// with both recall strategies side by side. Reported per case and strategy:
// wall time, application calls in total and per window; then the fast
// strategy's share of the written one's wall time and calls.
//
//   recall_bench [LATENCY_US ...]     default: 0 200
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/blocking_pool.hpp"
#include "core/commands.hpp"
#include "core/models.hpp"
#include "core/registry.hpp"
#include "core/storage.hpp"
#include "core/window_id.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/recall/recall.hpp"
#include "platform/ax/operations.hpp"
#include "platform/ax/window_controller.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace {

namespace ax = tessaframe::platform::ax;
namespace core = tessaframe::core;
namespace ipc = tessaframe::ipc::commands;
namespace sim = tessaframe::platform::sim;

constexpr ax::Pid kLivePid = 4242;
constexpr std::size_t kWindowCounts[] = {3, 12, 36};

struct Frame {
  ax::Point at;
  ax::Size size;
};

std::string plugin_title(std::size_t i) {
  return std::to_string(i + 1) + "-Track/Plugin " + std::to_string(i + 1);
}

std::string instance_key(std::size_t i) { return "t" + std::to_string(i) + "/d0"; }

// Where the layout keeps window i: a grid of small windows.
Frame stored_frame(std::size_t i) {
  return {{40.0 + 90.0 * static_cast<double>(i % 12), 60.0 + 70.0 * static_cast<double>(i / 12)},
          {420, 280}};
}

// Somewhere else, with another size.
Frame moved_frame(std::size_t i) {
  const Frame f = stored_frame(i);
  return {{f.at.x + 300, f.at.y + 150}, {f.size.width - 60, f.size.height + 40}};
}

// The music application with its main window and `count` open plug-in
// windows, each at its stored frame or moved away from it.
std::shared_ptr<sim::SimDesktop> make_scene(std::size_t count, bool in_place) {
  auto desktop = std::make_shared<sim::SimDesktop>(sim::ClockMode::Real);
  desktop->add_application({.name = "Live",
                            .bundle_id = "com.example.live",
                            .pid = kLivePid,
                            .activation_policy = 0,
                            .active = true});
  const sim::NodeId main = desktop->add_window(
      kLivePid, {.title = "Bench Set", .position = {0, 25}, .size = {1440, 875}, .main = true});
  const sim::NodeId chain = desktop->add_device_chain(main);
  for (std::size_t i = 0; i < count; ++i) {
    const Frame f = in_place ? stored_frame(i) : moved_frame(i);
    desktop->add_plugin_device(chain, {.window_title = plugin_title(i),
                                       .open = true,
                                       .window_position = f.at,
                                       .window_size = f.size});
  }
  return desktop;
}

// The layout as the device pushes it back: every plug-in window with the
// metadata a recall needs.
core::LayoutSnapshot make_layout(std::size_t count) {
  core::LayoutSnapshot layout;
  layout.id = *core::Uuid::parse("3b0f6c1e-2d4a-4e8b-9c7d-5a6e7f8a9b0c");
  layout.name = "bench";
  for (std::size_t i = 0; i < count; ++i) {
    const Frame f = stored_frame(i);
    core::LayoutWindowState w;
    w.title = plugin_title(i);
    w.app_name = "Live";
    w.window_id = core::make_window_id(w.app_name, w.title, i + 1);
    w.x = f.at.x;
    w.y = f.at.y;
    w.width = f.size.width;
    w.height = f.size.height;
    w.visible = true;
    w.plugin_instance_key = instance_key(i);
    w.title_instance_ordinal = 0;
    core::DeviceLocator locator;
    locator.track_group = "tracks";
    locator.track_index = static_cast<std::int32_t>(i);
    locator.device_path_segments = {{core::DevicePathSegmentKind::Devices, 0}};
    locator.device_path_key = instance_key(i);
    w.device_locator = std::move(locator);
    layout.windows.push_back(std::move(w));
  }
  return layout;
}

// Runs a coroutine to its end on a private io_context; the pool's work is
// waited for because the context runs until the coroutine is done.
template <typename T>
T run(boost::asio::awaitable<T> coroutine) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(coroutine), [&](std::exception_ptr e) {
      error = e;
      work.reset();
    });
    io.run();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    boost::asio::co_spawn(io, std::move(coroutine), [&](std::exception_ptr e, T value) {
      error = e;
      if (!e) result.emplace(std::move(value));
      work.reset();
    });
    io.run();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

struct Measured {
  double wall_ms = 0;
  std::size_t calls = 0;
  bool ok = false;
  std::string problem;
};

Measured measure(std::size_t count, bool in_place, std::chrono::microseconds latency,
                 core::RecallStrategy strategy) {
  const auto desktop = make_scene(count, in_place);
  desktop->set_faults({.latency = {{0, latency}}});
  core::BlockingPool pool;
  const auto ops = std::make_shared<ax::AxLayerOperations>(desktop);
  ipc::AppState state;
  state.controller = std::make_shared<ax::MacOsWindowController>(ops, pool);
  state.storage = std::make_shared<core::LayoutStorage>();
  state.registry = std::make_shared<core::WindowRegistry>();
  state.ax = ops;
  state.blocking = &pool;
  const core::LayoutSnapshot layout = make_layout(count);
  run(state.storage->save_snapshot(layout));

  const std::size_t calls_before = desktop->application_calls();
  const auto start = std::chrono::steady_clock::now();
  const ipc::CommandResult reply = run(ipc::recall_command(state, core::payload::Recall{layout.id, strategy}));
  const auto wall = std::chrono::steady_clock::now() - start;

  Measured m;
  m.wall_ms = std::chrono::duration<double, std::milli>(wall).count();
  m.calls = desktop->application_calls() - calls_before;
  if (!reply) {
    m.problem = "recall failed: " + reply.error().message;
  } else if ((*reply)["applied_windows"] != count || !(*reply)["failed_windows"].empty()) {
    m.problem = "recall did not apply every window: " + reply->dump();
  } else {
    m.ok = true;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::chrono::microseconds> latencies;
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    const long long us = std::strtoll(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || us < 0) {
      std::fprintf(stderr, "usage: recall_bench [LATENCY_US ...]\n");
      return 2;
    }
    latencies.emplace_back(us);
  }
  if (latencies.empty()) latencies = {std::chrono::microseconds{0}, std::chrono::microseconds{200}};

  std::printf("recall of N plug-in windows on the simulated desktop, real clock\n");
  std::printf("%7s  %-8s  %12s  %-8s  %9s  %6s  %12s  %-16s\n", "windows", "frames",
              "latency/call", "strategy", "wall ms", "calls", "calls/window", "fast/written");
  bool all_ok = true;
  for (const std::size_t count : kWindowCounts) {
    for (const bool in_place : {false, true}) {
      for (const auto latency : latencies) {
        std::optional<Measured> written;
        for (const auto strategy : {core::RecallStrategy::Written, core::RecallStrategy::Fast}) {
          const bool fast = strategy == core::RecallStrategy::Fast;
          const Measured m = measure(count, in_place, latency, strategy);
          std::string ratio;
          if (fast && written && written->wall_ms > 0 && written->calls > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "time %.3f calls %.3f", m.wall_ms / written->wall_ms,
                          static_cast<double>(m.calls) / static_cast<double>(written->calls));
            ratio = text;
          }
          std::printf("%7zu  %-8s  %9lld us  %-8s  %9.1f  %6zu  %12.1f  %s%s\n", count,
                      in_place ? "in place" : "moved", static_cast<long long>(latency.count()),
                      fast ? "fast" : "written", m.wall_ms, m.calls,
                      static_cast<double>(m.calls) / static_cast<double>(count), ratio.c_str(),
                      m.ok ? "" : "  FAILED");
          if (!m.ok) {
            std::fprintf(stderr, "%s\n", m.problem.c_str());
            all_ok = false;
          }
          if (!fast) written = m;
        }
      }
    }
  }
  return all_ok ? 0 : 1;
}
