// Importing a state blob through the whole command path: the envelope text is
// parsed, dispatched as restore_state_blob, the blob decoded and the store
// replaced. Layouts look like real ones: a handful of plug-in windows each,
// with locators and keys, spread over a few scopes.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/commands.hpp"
#include "core/registry.hpp"
#include "core/storage.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/dispatcher.hpp"

namespace {

using json = nlohmann::json;
namespace core = tessaframe::core;
namespace ipc = tessaframe::ipc;

// Six windows per layout; with the visibility rule in layout_window, window 4 of each layout is
// hidden and the other five are visible.
constexpr int kWindowsPerLayout = 6;
// Layouts are dealt round-robin into scopes by n % kScopes, so 500 layouts give 125 per scope.
constexpr int kScopes = 4;

// Builds UUID-shaped text from n: the low 32 bits of n fill the first group and n * 7919 kept to
// 48 bits fills the last, so distinct n below 2^32 give distinct ids; n = 1 gives
// "00000001-0000-4000-8000-000000001eef".
std::string uuid_text(std::size_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08llx-0000-4000-8000-%012llx",
                static_cast<unsigned long long>(n & 0xffffffffu),
                static_cast<unsigned long long>((n * 7919) & 0xffffffffffffu));
  return buf;
}

// Track index, title and key repeat every 64 layouts (layout 65 reuses layout 1's), so titles
// recur across snapshots, and each window carries the same string as its locator key and its
// plugin_instance_key.
json layout_window(std::size_t layout, int i) {
  const std::string key = "tracks:" + std::to_string(layout % 64) + "/devices:" + std::to_string(i);
  const std::string title = std::to_string(layout % 64 + 1) + "-Track/Plugin " + std::to_string(i);
  return {{"window_id", "Ableton Live 12 Suite:" + title + ":" + std::to_string(i)},
          {"app_name", "Ableton Live 12 Suite"},
          {"title", title},
          {"x", 40.0 * i},
          {"y", 60.5},
          {"width", 640},
          {"height", 480},
          {"visible", i % 5 != 4},
          {"device_locator",
           {{"track_group", "tracks"},
            {"track_index", static_cast<int>(layout % 64)},
            {"device_path_segments", {{{"kind", "devices"}, {"index", i}}}},
            {"device_path_key", key}}},
          {"title_instance_ordinal", 0},
          {"plugin_instance_key", key}};
}

// The envelope text of one restore_state_blob command carrying `count` layouts.
std::string make_envelope(std::size_t count) {
  json scopes = json::object();
  for (std::size_t n = 0; n < count; ++n) {
    json windows = json::array();
    for (int i = 0; i < kWindowsPerLayout; ++i) windows.push_back(layout_window(n, i));
    // Keys "key-n" are unique per n, so no snapshot overwrites another and the scopes together
    // hold exactly count snapshots, the number checked after import.
    scopes["scope-" + std::to_string(n % kScopes)]["snapshots"]["key-" + std::to_string(n)] = {
        {"id", uuid_text(n)},
        {"name", "Layout " + std::to_string(n)},
        {"created_at", "2024-05-01T09:30:00.250Z"},
        {"windows", std::move(windows)}};
  }
  // The blob travels as a string inside the payload, so the import parses JSON twice: once for the
  // envelope, then for state_json.
  const json blob = {{"scopes", std::move(scopes)}};
  const json envelope = {
      {"schema_version", "1.0"},
      {"request_id", "bench"},
      {"command", "restore_state_blob"},
      {"payload", {{"type", "restore_state_blob"}, {"state_json", blob.dump()}}}};
  return envelope.dump();
}

// Runs dispatch_command to completion on a private io_context; the completion handler ignores any
// exception, and if no reply was stored an internal-error envelope is returned, which the caller
// treats as a failed import.
ipc::commands::ResponseEnvelope dispatch(const ipc::commands::AppState& state, core::CommandEnvelope envelope) {
  boost::asio::io_context io;
  std::optional<ipc::commands::ResponseEnvelope> reply;
  boost::asio::co_spawn(io, ipc::commands::dispatch_command(state, std::move(envelope)),
                        [&](std::exception_ptr, ipc::commands::ResponseEnvelope r) { reply = std::move(r); });
  io.run();
  return reply.value_or(ipc::commands::ResponseEnvelope::error(std::nullopt, core::ErrorCode::kInternalError, "no reply"));
}

void BM_RestoreStateBlob(benchmark::State& bench) {
  const auto count = static_cast<std::size_t>(bench.range(0));
  const std::string text = make_envelope(count);
  // Storage and registry outlive the loop, so each iteration replaces what the previous one
  // imported.
  ipc::commands::AppState state;
  state.storage = std::make_shared<core::LayoutStorage>();
  state.registry = std::make_shared<core::WindowRegistry>();

  for (auto _ : bench) {
    // Parsing the envelope sits inside the timed loop, so the measured time covers the whole path
    // from text on.
    auto envelope = core::parse_command_envelope(text);
    if (!envelope) {
      bench.SkipWithError(envelope.error().message.c_str());
      return;
    }
    const ipc::commands::ResponseEnvelope reply = dispatch(state, std::move(*envelope));
    // Anything but Ok with exactly count restored snapshots stops the run with an error rather
    // than timing a partial import.
    if (reply.status != ipc::commands::ResponseEnvelope::Status::Ok ||
        reply.data["restored_snapshots"] != count) {
      bench.SkipWithError("import failed");
      return;
    }
    benchmark::DoNotOptimize(reply);
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(count));
  bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(text.size()));
  bench.counters["envelope_bytes"] = static_cast<double>(text.size());
}

// 500, 2000 and 5000 layouts mean 3000, 12000 and 30000 windows per import.
BENCHMARK(BM_RestoreStateBlob)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
