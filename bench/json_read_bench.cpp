// Typed reading of layouts: the restore_state_blob path, whose message may
// reach 64 MiB, against a plain JSON DOM parse of the same text.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/json/read.hpp"
#include "core/state_blob.hpp"

namespace {

using tessaframe::core::LayoutSnapshot;

// Holds the same 3,000 layouts in three forms: separate texts for read_layout_snapshot, one state
// blob for snapshots_from_state_blob and the DOM baseline, and that blob wrapped in a command
// envelope for parse_command_envelope.
struct Corpus {
  std::vector<std::string> layouts;  // one text per layout
  std::string state_json;            // all of them in one state blob
  std::string envelope;              // the blob inside a restore_state_blob envelope
};

// ~3,000 layouts of 8 plug-in windows with locators, as a device stores them.
Corpus make_corpus() {
  // 3,000 layouts × 8 windows gives 24,000 windows in the blob.
  constexpr int kLayouts = 3000;
  constexpr int kWindows = 8;
  Corpus corpus;
  nlohmann::json scopes = nlohmann::json::object();
  for (int i = 0; i < kLayouts; ++i) {
    LayoutSnapshot snapshot;
    snapshot.id = tessaframe::core::Uuid::random_v4();
    snapshot.name = "Layout " + std::to_string(i);
    snapshot.created_at = tessaframe::util::now_utc();
    for (int w = 0; w < kWindows; ++w) {
      tessaframe::core::LayoutWindowState window;
      window.title = std::to_string(w + 1) + "-Audio/Reverb " + std::to_string(i);
      window.window_id = "Live:" + window.title + ":0";
      window.app_name = "Live";
      // Each x has a fraction, e.g. w = 3 gives 120.5, so reading takes non-integer numbers as
      // well as whole ones.
      window.x = 40.0 * w + 0.5;
      window.y = 25.0 * w;
      window.width = 640;
      window.height = 480;
      // Hidden for w = 0, 3 and 6, so 3 of the 8 windows in each layout.
      window.visible = w % 3 != 0;
      // For w = 2 the key is "2/d1/c0/d2", the same path as the locator segments below (devices 1,
      // chains 0, devices 2).
      const std::string key = std::to_string(w) + "/d1/c0/d2";
      window.device_locator =
          tessaframe::core::DeviceLocator{"tracks",
                                          w,
                                          {{tessaframe::core::DevicePathSegmentKind::Devices, 1},
                                           {tessaframe::core::DevicePathSegmentKind::Chains, 0},
                                           {tessaframe::core::DevicePathSegmentKind::Devices, 2}},
                                          key};
      window.title_instance_ordinal = 0;
      window.plugin_instance_key = key;
      snapshot.windows.push_back(window);
    }
    const nlohmann::json json = to_json(snapshot);
    corpus.layouts.push_back(json.dump());
    // i % 4 spreads the layouts over four scopes, 750 each, keyed by the layout's id string.
    scopes["set-" + std::to_string(i % 4)]["snapshots"][snapshot.id.to_string()] = json;
  }
  corpus.state_json = nlohmann::json{{"scopes", scopes}}.dump();
  // state_json goes in as a string value, so the envelope carries the whole blob as one escaped
  // JSON string.
  corpus.envelope =
      nlohmann::json{
          {"schema_version", "1.0"},
          {"request_id", "bench"},
          {"command", "restore_state_blob"},
          {"payload", {{"type", "restore_state_blob"}, {"state_json", corpus.state_json}}}}
          .dump();
  return corpus;
}

// Built on first use; every benchmark fetches it before its timed loop, so building the corpus is
// never timed.
const Corpus& corpus() {
  static const Corpus instance = make_corpus();
  return instance;
}

void BM_ParseCommandEnvelope(benchmark::State& state) {
  const std::string& text = corpus().envelope;
  for (auto _ : state) {
    auto envelope = tessaframe::core::parse_command_envelope(text, true);
    if (!envelope) state.SkipWithError(envelope.error().message.c_str());
    benchmark::DoNotOptimize(envelope);
  }
  // Bytes per iteration times iterations gives the throughput column.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SnapshotsFromStateBlob(benchmark::State& state) {
  const std::string& text = corpus().state_json;
  for (auto _ : state) {
    auto snapshots = tessaframe::core::snapshots_from_state_blob(text);
    // Fewer snapshots than the 3,000 layouts means the reader dropped some.
    if (!snapshots || snapshots->size() != corpus().layouts.size()) {
      state.SkipWithError("state blob not read in full");
    }
    benchmark::DoNotOptimize(snapshots);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadLayoutSnapshot(benchmark::State& state) {
  std::size_t bytes = 0;
  // Summed once, outside the timed loop.
  for (const auto& layout : corpus().layouts) bytes += layout.size();
  for (auto _ : state) {
    // One iteration is 3,000 separate parses, one per layout text.
    for (const auto& layout : corpus().layouts) {
      auto snapshot = tessaframe::core::read_layout_snapshot(layout);
      if (!snapshot) state.SkipWithError(snapshot.error().message.c_str());
      benchmark::DoNotOptimize(snapshot);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The baseline: an untyped DOM of the same state blob.
void BM_NlohmannParseStateBlob(benchmark::State& state) {
  const std::string& text = corpus().state_json;
  for (auto _ : state) {
    auto json = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Times are reported in milliseconds.
BENCHMARK(BM_ParseCommandEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotsFromStateBlob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLayoutSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseStateBlob)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
