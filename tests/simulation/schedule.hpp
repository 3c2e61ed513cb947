// One seeded day on the simulated desktop: the scene, and the steps one to
// four device connections and the world take. Everything is drawn from the
// seed with our own generator and our own arithmetic (no standard
// distributions, whose results differ between standard libraries), so a seed
// names the same schedule on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaframe::simulation {

// splitmix64: small, fast, and the same sequence everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // 0 .. n-1 (0 when n is 0).
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(next() % n); }
  std::int32_t between(std::int32_t lo, std::int32_t hi) {
    return lo + static_cast<std::int32_t>(below(static_cast<std::uint32_t>(hi - lo + 1)));
  }
  // true with probability percent/100.
  bool percent(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

struct PluginSpec {
  std::string title;
  bool open = false;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  std::int32_t open_delay_ms = 300;
  bool never_opens = false;
};

// A window that is not a plug-in window: Live's own, or another application's.
struct PlainWindow {
  bool live = true;
  std::string title;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool minimized = false;
};

struct SceneSpec {
  std::string displays;  // an arrangement name of the simulated desktop
  std::vector<PluginSpec> plugins;
  std::vector<PlainWindow> windows;
};

// What the world does at a step, apart from the devices' commands. A new
// fault kind is one more enumerator, one line in its name table, one case
// in the generator and one in World::apply.
enum class EventKind {
  CallError,         // the next calls of one kind to Live answer an error
  PressLate,         // a press answers "cannot complete" and still happens
  Latency,           // Live answers every call this late
  Hang,              // Live answers nothing
  Unhang,
  ClearFaults,       // the switch table emptied
  UserCloses,        // the user closes a window
  UserMoves,         // the user drags a window elsewhere
  Unplug,            // the last display that is not the main one goes
  RevokePermission,
  GrantPermission,
  MusicQuits,        // Live's application element is gone
  MusicStarts,       // ... and back
  Busy,              // Live answers nothing for a span, then answers again
  Rearrange,         // the displays become another arrangement (`a` indexes kArrangements)
};

// The arrangements a Rearrange event switches to: a second display that
// comes, goes, or is dragged elsewhere between capture and recall.
inline constexpr const char* kArrangements[] = {"one", "side_by_side", "stacked",
                                                "left_negative", "unplugged"};
const char* event_name(EventKind kind);

struct Event {
  EventKind kind = EventKind::ClearFaults;
  // Which call, which window, how long: meaning depends on the kind. Busy:
  // `a` 1 for a span after every press that opens a plug-in window, 0 for
  // one from now; `b` its length in ms.
  std::uint32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
};

struct Step {
  enum class Kind { Command, Event };
  Kind kind = Kind::Command;
  // Commands: the connection (0..3) and the envelope without request_id.
  // A "snapshot_id" given as {"known": N} names the N-th layout the run
  // knows of (modulo how many it knows), resolved when the step is sent.
  std::uint32_t connection = 0;
  nlohmann::json command;
  // A recall preceded by its preview, on one connection with nothing else
  // between them: the preview must foretell the recall.
  bool preview_pair = false;
  // Events: what happens, and how many window tasks later (0: at once), so
  // that it can land in the middle of a recall.
  Event event;
  std::uint32_t after_tasks = 0;
  // How many handlers the runtime runs before the next step is taken.
  std::uint32_t gap = 0;
};

struct Schedule {
  std::uint64_t seed = 0;
  std::uint32_t connections = 1;
  SceneSpec scene;
  std::vector<Step> steps;
};

Schedule make_schedule(std::uint64_t seed);

// One line per step, for traces and reports.
std::string describe_step(const Step& step);
std::string describe_scene(const SceneSpec& scene);

}  // namespace tessaframe::simulation
