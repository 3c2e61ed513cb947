// Costs of the logging paths: a filtered-out event must stay a few
// nanoseconds, formatting and storing one line a few microseconds at most.
#include <benchmark/benchmark.h>

#include <string>

#include "diagnostics/log_buffer.hpp"
#include "log/log.hpp"

namespace {

using tessaframe::log::Field;
using tessaframe::log::Level;

void BM_FilteredOutEvent(benchmark::State& state) {
  tessaframe::log::install(std::nullopt);
  const std::string uri = "/command?with=a&fairly=long&query=string";
  for (auto _ : state) {
    // The string and integer fields are passed on every call, so the cost includes whatever the
    // macro does with them for an event that is not enabled.
    TF_LOG(Level::Debug, "platform::macos::window_controller", "ignored", {"uri", uri},
           {"count", 3});
  }
}
BENCHMARK(BM_FilteredOutEvent);

void BM_EnabledWithManyDirectives(benchmark::State& state) {
  // The target below falls under both the platform::macos and platform::macos::ax_plugin_window
  // directives, so the lookup has to choose among overlapping prefixes.
  tessaframe::log::set_filter(*tessaframe::log::Filter::parse(
      "warn,ipc=info,ipc::server=debug,core=info,core::storage=trace,platform::macos=error,"
      "platform::macos::ax_plugin_window=debug,diagnostics=info"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tessaframe::log::enabled(Level::Debug, "platform::macos::ax_plugin_window::wrench"));
  }
  // Reinstalls the default so later benchmarks do not run under this filter.
  tessaframe::log::install(std::nullopt);
}
BENCHMARK(BM_EnabledWithManyDirectives);

void BM_FormatLine(benchmark::State& state) {
  // One field each of string, integer and floating-point value.
  const Field fields[] = {{"address", "127.0.0.1:7331"}, {"code", 200}, {"latency", 1.25}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(tessaframe::log::format_line(
        "2026-01-02T03:04:05.123456Z", Level::Info, "ipc::server", "tessaframe started", fields));
  }
}
BENCHMARK(BM_FormatLine);

void BM_CommitIntoFullBuffer(benchmark::State& state) {
  tessaframe::diagnostics::LogBufferState buffer;
  const std::string line(static_cast<std::size_t>(state.range(0)), 'x');
  // 4,000 commits before the timed loop, so timed commits go into a buffer that already holds
  // lines, not an empty one.
  for (int i = 0; i < 4000; ++i) tessaframe::diagnostics::commit_lines(buffer, line);
  for (auto _ : state) tessaframe::diagnostics::commit_lines(buffer, line);
}
// Runs once with 200-byte lines and once with 16,384-byte lines.
BENCHMARK(BM_CommitIntoFullBuffer)->Arg(200)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
