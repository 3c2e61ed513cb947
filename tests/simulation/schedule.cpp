/*
 * Builds the seeded schedules the runner plays, and prints them for traces. make_schedule draws
 * from one Rng in a fixed order: the connection count, the display arrangement, the devices and
 * plain windows, an optional opening layout, then a run of command and event steps. Busy spans and
 * an arranged-layout recall come last, each from a generator of its own seeded from the same seed.
 * Every helper draws from the shared stream, so adding, removing or reordering any draw changes
 * every schedule a seed names. Commands are JSON envelopes; snapshot ids written as {"known": N}
 * are resolved only when a step is sent.
 */
#include "simulation/schedule.hpp"

#include <array>
#include <cstdio>
#include <string_view>

#include "platform/ax/displays.hpp"
#include "platform/sim/sim_displays.hpp"

namespace tessaframe::simulation {

namespace {

using json = nlohmann::json;

constexpr std::array<std::string_view, 4> kDisplays = {"one", "side_by_side", "stacked",
                                                      "left_negative"};
constexpr std::array<std::string_view, 6> kPluginTitles = {
    "1-Audio/Reverb", "1-Audio/Delay", "2-Keys/Chorus", "3-Bass/Comp", "4-Drums/Gate",
    "5-Vox/EQ Eight"};
constexpr std::array<std::string_view, 3> kLiveTitles = {"Mixer", "Browser", "Clip View"};
constexpr std::array<std::string_view, 2> kNotesTitles = {"Shopping list", "Ideas"};

// Takes exactly one draw from the stream, uniform over the array's indices.
template <typename T, std::size_t N>
const T& pick(Rng& rng, const std::array<T, N>& items) {
  return items[rng.below(N)];
}

// Mostly on the main display, sometimes anywhere a user could have left it.
void draw_bounds(Rng& rng, std::int32_t& x, std::int32_t& y, std::int32_t& w, std::int32_t& h) {
  // Draws width, height, x and then y, in that order; callers depend on this order to keep seeds
  // stable. Width ranges over 120..900, so a drawn width is never zero.
  w = rng.between(120, 900);
  h = rng.between(80, 700);
  x = rng.between(-200, 1400);
  y = rng.between(0, 860);
}

// Takes two draws and formats a version-4-style UUID: 8-4-4-4-12 hex digits, which is 36
// characters plus the terminator for a buffer of 37. The third group is a literal 4 followed by
// the low 12 bits of hi. The fourth group is 0x8000 OR'd with 14 bits of lo, so it always starts
// with 8, 9, a or b.
std::string uuid_text(Rng& rng) {
  const std::uint64_t hi = rng.next();
  const std::uint64_t lo = rng.next();
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx",
                static_cast<unsigned>(hi >> 32), static_cast<unsigned>((hi >> 16) & 0xffff),
                static_cast<unsigned>(hi & 0x0fff),
                static_cast<unsigned>(0x8000 | ((lo >> 48) & 0x3fff)),
                static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return text;
}

// Names device `device` as the first track's devices[device], with the key "d<device>"; for
// example, device 2 gives the key "d2" and the path segment {"kind": "devices", "index": 2}.
json locator(std::size_t device) {
  const std::string key = "d" + std::to_string(device);
  return {{"track_group", "tracks"},
          {"track_index", 0},
          {"device_path_key", key},
          {"device_path_segments", json::array({{{"kind", "devices"}, {"index", device}}})}};
}

// Among the devices before `device`, how many share its title.
std::uint32_t ordinal_of(const SceneSpec& scene, std::size_t device) {
  // For titles [Reverb, Delay, Reverb], device 2 gets 1, and devices 0 and 1 each get 0.
  std::uint32_t ordinal = 0;
  for (std::size_t i = 0; i < device; ++i) {
    if (scene.plugins[i].title == scene.plugins[device].title) ++ordinal;
  }
  return ordinal;
}

json layout_window(Rng& rng, const SceneSpec& scene) {
  json w;
  std::int32_t x, y, width, height;
  draw_bounds(rng, x, y, width, height);
  // Position faults: 10% of windows get an x far off any display, the next 5% get a y far off, the
  // next 12% get a zero size, and the remaining 73% keep their drawn bounds.
  const std::uint32_t where = rng.below(100);
  if (where < 10) {
    x = rng.percent(50) ? rng.between(3000, 9000) : rng.between(-9000, -2500);
  } else if (where < 15) {
    y = rng.percent(50) ? rng.between(2500, 6000) : rng.between(-4000, -800);
  } else if (where < 27) {
    width = 0;  // a size that could not be read at capture
    height = 0;
  }
  const std::uint32_t source = rng.below(100);
  // 60% name a scene device, 20% a plain window, 10% a plug-in the scene lacks and 10% a Live
  // window that doesn't exist. An empty list falls through to the next branch, because each bound
  // is checked again with that branch's own non-empty test.
  if (source < 60 && !scene.plugins.empty()) {
    const std::size_t d = rng.below(static_cast<std::uint32_t>(scene.plugins.size()));
    const std::string& title = scene.plugins[d].title;
    const std::uint32_t ordinal = ordinal_of(scene, d);
    // In 20% of cases the id carries ordinal 7 instead of the true one, so the window_id disagrees
    // with title_instance_ordinal.
    w["window_id"] = "Live:" + title + ":" + std::to_string(rng.percent(80) ? ordinal : 7);
    w["app_name"] = "Live";
    w["title"] = title;
    // 4% of cases leave out the locator, so only the title, key and ordinal identify the device.
    if (!rng.percent(4)) w["device_locator"] = locator(d);
    w["plugin_instance_key"] = "d" + std::to_string(d);
    w["title_instance_ordinal"] = ordinal;
  } else if (source < 80 && !scene.windows.empty()) {
    const PlainWindow& p = scene.windows[rng.below(static_cast<std::uint32_t>(scene.windows.size()))];
    const std::string app = p.live ? "Live" : "Notes";
    w["window_id"] = app + ":" + p.title + ":0";
    w["app_name"] = app;
    w["title"] = p.title;
  } else if (source < 90) {
    // A plug-in the set no longer has (a stale window_id).
    const std::uint32_t d = 90 + rng.below(3);
    w["window_id"] = "Live:9-Gone/Phaser:" + std::to_string(d);
    w["app_name"] = "Live";
    w["title"] = "9-Gone/Phaser";
    w["device_locator"] = locator(d);
    w["plugin_instance_key"] = "d" + std::to_string(d);
    w["title_instance_ordinal"] = 0;
  } else {
    w["window_id"] = "Live:Old Arrangement:0";
    w["app_name"] = "Live";
    w["title"] = "Old Arrangement";
  }
  w["x"] = x;
  w["y"] = y;
  w["width"] = width;
  w["height"] = height;
  // Drawn last for every source, so 20% of the windows are saved hidden.
  w["visible"] = !rng.percent(20);
  return w;
}

json layout(Rng& rng, const SceneSpec& scene, const std::string& id, const std::string& name) {
  json windows = json::array();
  // 10% of layouts are large (13..40 windows); the rest have 1..12.
  const std::uint32_t count = rng.percent(10) ? rng.between(13, 40) : rng.between(1, 12);
  for (std::uint32_t i = 0; i < count; ++i) windows.push_back(layout_window(rng, scene));
  return {{"id", id}, {"name", name}, {"created_at", "2024-05-01T09:30:00Z"},
          {"windows", std::move(windows)}};
}

// The runner maps the index 0..7 onto the layouts it knows, modulo how many there are, when the
// step is sent.
json known_layout(Rng& rng) { return {{"known", rng.below(8)}}; }

// A null payload leaves the key out entirely, so envelope("health", nullptr) yields only
// schema_version and command.
json envelope(std::string_view command, json payload) {
  json e = {{"schema_version", "1.0"}, {"command", command}};
  if (!payload.is_null()) e["payload"] = std::move(payload);
  return e;
}

json plugin_command(Rng& rng, const SceneSpec& scene, bool enforce) {
  // This needs at least one device, since below(0) gives 0; make_schedule always draws one to
  // eight devices.
  const std::size_t d = rng.below(static_cast<std::uint32_t>(scene.plugins.size()));
  json p;
  if (enforce) {
    p = {{"type", "enforce_wrench_state"}, {"leaf_device_index", d},
         {"plugin_instance_key", "d" + std::to_string(d)}};
    // The wrench index and desired_open are each present only some of the time. desired_open takes
    // a second draw for its value.
    if (rng.percent(50)) p["wrench_position_index"] = d;
    if (rng.percent(60)) p["desired_open"] = rng.percent(50);
    return envelope("enforce_wrench_state", std::move(p));
  }
  const std::string& title = scene.plugins[d].title;
  // Set when any other device shares this title, for example d0 and d2 both titled
  // "1-Audio/Reverb".
  bool duplicate = false;
  for (std::size_t i = 0; i < scene.plugins.size(); ++i) {
    if (i != d && scene.plugins[i].title == title) duplicate = true;
  }
  // A device author may leave the group flag out and name the instance by
  // its ordinal alone: odd devices do (no draw, so that kept seeds replay).
  p = {{"type", "open_plugin_window"},
       {"title", title},
       {"title_instance_ordinal", ordinal_of(scene, d)},
       {"plugin_instance_key", "d" + std::to_string(d)},
       {"duplicate_title_group", duplicate && d % 2 == 0},
       {"device_locator", locator(d)}};
  if (rng.percent(80)) p["wrench_position_index"] = d;
  if (rng.percent(70)) {
    std::int32_t x, y, w, h;
    draw_bounds(rng, x, y, w, h);
    // 15% of the placements that are present get an x out past the displays.
    if (rng.percent(15)) x = rng.between(3000, 9000);
    p["x"] = x;
    p["y"] = y;
    p["w"] = w;
    p["h"] = h;
  }
  // Half the commands carry a timeout between 50 ms and 12 s; the others rely on the receiver's
  // default.
  if (rng.percent(50)) p["wait_timeout_ms"] = rng.between(50, 12000);
  return envelope("open_plugin_window", std::move(p));
}

Step command_step(Rng& rng, const SceneSpec& scene, std::uint32_t connections,
                  std::uint32_t& names) {
  Step step;
  step.kind = Step::Kind::Command;
  // Spreads commands over all connections: 0..connections-1.
  step.connection = rng.below(connections);
  // The cumulative cut-offs give these weights: recall 20, preview 7, preview-then-recall 7,
  // restore_snapshot 12, restore_state_blob 4, snapshot 5, delete 3, list_windows 7,
  // list_snapshots 2, focus 4, open plug-in 13, enforce 9, health 4 and set_status 3.
  const std::uint32_t roll = rng.below(100);
  if (roll < 20) {
    step.command = envelope("recall", {{"type", "recall"}, {"snapshot_id", known_layout(rng)}});
    // 5% of these plain recalls swap the known index for a freshly drawn UUID string.
    if (rng.percent(5)) step.command["payload"]["snapshot_id"] = uuid_text(rng);
  } else if (roll < 27) {
    step.command =
        envelope("preview_recall", {{"type", "recall"}, {"snapshot_id", known_layout(rng)}});
  } else if (roll < 34) {
    step.command = envelope("recall", {{"type", "recall"}, {"snapshot_id", known_layout(rng)}});
    step.preview_pair = true;
  } else if (roll < 46) {
    step.command = envelope(
        "restore_snapshot",
        {{"type", "restore_snapshot"},
         {"snapshot", layout(rng, scene, uuid_text(rng), "pushed-" + std::to_string(names++))}});
  } else if (roll < 50) {
    json blob = {{"scopes", json::object()}};
    json snapshots = json::object();
    // A count of 0 still sends a "main" scope, holding an empty snapshots object.
    const std::uint32_t count = rng.between(0, 3);
    for (std::uint32_t i = 0; i < count; ++i) {
      snapshots["k" + std::to_string(i)] =
          layout(rng, scene, uuid_text(rng), "blob-" + std::to_string(names++));
    }
    blob["scopes"]["main"] = {{"snapshots", std::move(snapshots)}};
    // The blob is sent as a JSON string inside the payload, not as a nested object.
    step.command = envelope("restore_state_blob",
                            {{"type", "restore_state_blob"}, {"state_json", blob.dump()}});
  } else if (roll < 55) {
    // 30% of snapshot commands carry no payload at all; the rest carry a fresh name.
    step.command = rng.percent(30) ? envelope("snapshot", nullptr)
                                   : envelope("snapshot", {{"type", "snapshot"},
                                                           {"name", "captured-" +
                                                                        std::to_string(names++)}});
  } else if (roll < 58) {
    step.command = envelope("delete_snapshot",
                            {{"type", "delete_snapshot"}, {"snapshot_id", known_layout(rng)}});
  } else if (roll < 65) {
    step.command = envelope("list_windows", nullptr);
  } else if (roll < 67) {
    step.command = envelope("list_snapshots", nullptr);
  } else if (roll < 71) {
    std::string id;
    const std::uint32_t which = rng.below(3);
    // Focus targets a device's title at ordinal 0 or a plain window. When `which` is 2, or the
    // chosen list is empty, it targets an id that matches no scene window.
    if (which == 0 && !scene.plugins.empty()) {
      id = "Live:" + scene.plugins[rng.below(static_cast<std::uint32_t>(scene.plugins.size()))].title +
           ":0";
    } else if (which == 1 && !scene.windows.empty()) {
      const PlainWindow& w =
          scene.windows[rng.below(static_cast<std::uint32_t>(scene.windows.size()))];
      id = std::string(w.live ? "Live:" : "Notes:") + w.title + ":0";
    } else {
      id = "Live:Nothing Here:4";
    }
    step.command = envelope("focus", {{"type", "focus"}, {"window_id", id}});
  } else if (roll < 84) {
    step.command = plugin_command(rng, scene, false);
  } else if (roll < 93) {
    step.command = plugin_command(rng, scene, true);
  } else if (roll < 97) {
    step.command = envelope("health", nullptr);
  } else {
    step.command = envelope("set_status", {{"type", "set_status"}, {"message", "Recalled"}});
  }
  return step;
}

Step event_step(Rng& rng) {
  Step step;
  step.kind = Step::Kind::Event;
  Event& e = step.event;
  const std::uint32_t roll = rng.below(100);
  // Cumulative cut-offs give these weights: call error 16, press-late 10, latency 7, hang 5,
  // unhang 6, clear 10, close 12, move 12, unplug 5, revoke 5, grant 5, quit 3 and start 4.
  if (roll < 16) {
    e.kind = EventKind::CallError;
    // `a` packs the two values as kind + 4 × error, which stays within 0..14; for example, kind 2
    // with error 1 gives 6.
    e.a = rng.below(3) + 4 * rng.below(4);  // call kind, error
    e.b = rng.between(0, 8);                  // attribute or action name
    e.c = rng.between(1, 3);                  // how many calls
  } else if (roll < 26) {
    e.kind = EventKind::PressLate;
    // 30% of late presses answer at once (b = 0); the others answer after 50..1500 ms.
    e.b = rng.percent(30) ? 0 : rng.between(50, 1500);
    e.c = rng.between(1, 2);
  } else if (roll < 33) {
    e.kind = EventKind::Latency;
    // Mostly small delays of 1..60 ms; 30% are long, at 400..1500 ms.
    e.b = rng.percent(70) ? rng.between(1, 60) : rng.between(400, 1500);
  } else if (roll < 38) {
    e.kind = EventKind::Hang;
  } else if (roll < 44) {
    e.kind = EventKind::Unhang;
  } else if (roll < 54) {
    e.kind = EventKind::ClearFaults;
  } else if (roll < 66) {
    e.kind = EventKind::UserCloses;
    // `a` is drawn over a fixed range of 64, whatever the number of windows.
    e.a = rng.below(64);
  } else if (roll < 78) {
    e.kind = EventKind::UserMoves;
    e.a = rng.below(64);
    e.b = rng.between(-300, 2000);
    e.c = rng.between(-200, 1000);
  } else if (roll < 83) {
    e.kind = EventKind::Unplug;
  } else if (roll < 88) {
    e.kind = EventKind::RevokePermission;
  } else if (roll < 93) {
    e.kind = EventKind::GrantPermission;
  } else if (roll < 96) {
    e.kind = EventKind::MusicQuits;
  } else {
    e.kind = EventKind::MusicStarts;
  }
  // Half of the events wait 1..8 window tasks, so they can land in the middle of a recall; the
  // rest apply at once.
  step.after_tasks = rng.percent(50) ? rng.between(1, 8) : 0;
  return step;
}

// Busy spans are drawn from a stream of their own and inserted among the
// steps, so that every seed drawn before they existed still names the same
// steps (the fixed seeds among them).
void add_busy_spans(std::uint64_t seed, std::vector<Step>& steps) {
  // XOR-ing the seed with a fixed constant gives a stream separate from make_schedule's, so these
  // draws never shift the main ones.
  Rng rng(seed ^ 0x6275737973706e75ULL);
  // 80% of schedules get no busy span.
  if (!rng.percent(20)) return;
  constexpr std::array<std::int32_t, 3> kLengths = {500, 1500, 3000};
  const std::uint32_t count = rng.between(1, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    Step step;
    step.kind = Step::Kind::Event;
    step.event.kind = EventKind::Busy;
    // a = 1 arms a span after every press that opens a plug-in window; a = 0 starts one from now.
    step.event.a = rng.percent(50) ? 1 : 0;
    step.event.b = pick(rng, kLengths);
    step.after_tasks = rng.percent(50) ? rng.between(1, 8) : 0;
    step.gap = rng.below(8);
    // The position is drawn over 0..size inclusive, so a span can land after the last step. These
    // spans are inserted before add_arranged_layout appends its steps, so they never fall among
    // them.
    const std::uint32_t at = rng.below(static_cast<std::uint32_t>(steps.size()) + 1);
    steps.insert(steps.begin() + at, std::move(step));
  }
}

// A layout captured on an arrangement of two displays (the arrangement in
// its "displays", windows on both displays), recalled after the displays
// changed, at the end of the day when the faults are over: drawn from a
// stream of its own like the busy spans.
void add_arranged_layout(std::uint64_t seed, const SceneSpec& scene, std::vector<Step>& steps) {
  // A separate generator again, with its own constant, so these draws are independent of both the
  // main stream and the busy spans.
  Rng rng(seed ^ 0x6172726e67656421ULL);
  if (!rng.percent(35)) return;
  constexpr std::array<std::string_view, 3> kCapturedOn = {"side_by_side", "stacked",
                                                           "left_negative"};
  const std::string_view captured_on = pick(rng, kCapturedOn);
  platform::sim::SimDisplays captured(*platform::sim::display_arrangement(captured_on));
  const std::vector<platform::ax::DisplayArea> areas = captured.display_areas();
  json windows = json::array();
  // The open windows the recall will place: plug-in windows of a title of
  // their own, and the music application's other windows.
  const auto add = [&](json w, std::int32_t width, std::int32_t height) {
    // 60% of the windows go on the second display area, the rest on the first. Indexing area 1
    // assumes the captured arrangement has at least two displays.
    const platform::ax::Rect on = areas[rng.percent(60) ? 1 : 0].usable;
    // The clamp leaves at least 40 px of slack, so the position range below is never negative. For
    // example, a usable width of 1920 and a width of 900 give x = on.x + 0..1020, so the window
    // lies wholly inside the area.
    width = std::min(width, on.width - 40);
    height = std::min(height, on.height - 40);
    w["x"] = on.x + rng.between(0, on.width - width);
    w["y"] = on.y + rng.between(0, on.height - height);
    w["width"] = width;
    w["height"] = height;
    w["visible"] = true;
    windows.push_back(std::move(w));
  };
  for (std::size_t d = 0; d < scene.plugins.size(); ++d) {
    const PluginSpec& p = scene.plugins[d];
    // Only the first device of each title is saved, so each saved plug-in window has a title of
    // its own.
    if (ordinal_of(scene, d) != 0) continue;
    add({{"window_id", "Live:" + p.title + ":0"},
         {"app_name", "Live"},
         {"title", p.title},
         {"device_locator", locator(d)},
         {"plugin_instance_key", "d" + std::to_string(d)},
         {"title_instance_ordinal", 0}},
        p.w, p.h);
  }
  for (const PlainWindow& p : scene.windows) {
    if (p.live)
      add({{"window_id", "Live:" + p.title + ":0"}, {"app_name", "Live"}, {"title", p.title}}, p.w,
          p.h);
  }
  json displays = json::array();
  // Records the arrangement at capture in the layout's "displays", converted from the captured
  // areas.
  for (const auto& d : platform::ax::to_layout_displays(areas))
    displays.push_back(core::to_json(d));
  const std::string id = uuid_text(rng);
  // This is a command on connection 0 with gap 0, appended after every drawn step and every busy
  // span.
  Step restore;
  restore.command = envelope("restore_snapshot", {{"type", "restore_snapshot"},
                                                  {"snapshot",
                                                   {{"id", id},
                                                    {"name", "arranged"},
                                                    {"created_at", "2024-05-01T09:30:00Z"},
                                                    {"windows", std::move(windows)},
                                                    {"displays", std::move(displays)}}}});
  steps.push_back(std::move(restore));
  // The calm events and the rearrangement all apply at once (after_tasks 0), before the recall
  // below.
  for (const EventKind calm :
       {EventKind::ClearFaults, EventKind::Unhang, EventKind::GrantPermission,
        EventKind::MusicStarts, EventKind::Rearrange}) {
    Step event;
    event.kind = Step::Kind::Event;
    event.event.kind = calm;
    // `a` is drawn for each of the five events, so the number of draws doesn't depend on the event
    // kind.
    event.event.a = rng.below(static_cast<std::uint32_t>(std::size(kArrangements)));
    // Half the time the second display was dragged to the main display's
    // other side (kArrangements: 1 side_by_side, 3 left_negative).
    if (calm == EventKind::Rearrange && captured_on != "stacked" && rng.percent(50)) {
      // From side_by_side the display moves to the left-negative side (3), and from left_negative
      // to side_by_side (1). Stacked keeps the drawn index, and for it the 50% draw is skipped.
      event.event.a = captured_on == "side_by_side" ? 3 : 1;
    }
    steps.push_back(std::move(event));
  }
  Step recall;
  // 30% of these recalls are preceded by their preview on the same connection.
  recall.preview_pair = rng.percent(30);
  recall.command = envelope("recall", {{"type", "recall"}, {"snapshot_id", id}});
  steps.push_back(std::move(recall));
}

}  // namespace

std::uint64_t Rng::next() {
  // A splitmix64 step: the state advances by a fixed odd increment, and two multiply-xorshift
  // rounds mix it into the output.
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

const char* event_name(EventKind kind) {
  switch (kind) {
    case EventKind::CallError: return "call_error";
    case EventKind::PressLate: return "press_late";
    case EventKind::Latency: return "latency";
    case EventKind::Hang: return "hang";
    case EventKind::Unhang: return "unhang";
    case EventKind::ClearFaults: return "clear_faults";
    case EventKind::UserCloses: return "user_closes";
    case EventKind::UserMoves: return "user_moves";
    case EventKind::Unplug: return "unplug";
    case EventKind::RevokePermission: return "revoke_permission";
    case EventKind::GrantPermission: return "grant_permission";
    case EventKind::MusicQuits: return "music_quits";
    case EventKind::MusicStarts: return "music_starts";
    case EventKind::Busy: return "busy";
    case EventKind::Rearrange:
      return "rearrange";
  }
  // This is reached only for a value outside the enumerators.
  return "?";
}

Schedule make_schedule(std::uint64_t seed) {
  Rng rng(seed);
  Schedule s;
  s.seed = seed;
  s.connections = rng.between(1, 4);
  s.scene.displays = std::string(pick(rng, kDisplays));

  const std::uint32_t devices = rng.between(1, 8);
  for (std::uint32_t i = 0; i < devices; ++i) {
    PluginSpec p;
    // For devices after the first, 30% copy an earlier device's title, which creates the duplicate
    // titles that ordinal_of and duplicate_title_group exercise. The first device skips that draw,
    // because the && short-circuits.
    p.title = (i > 0 && rng.percent(30)) ? s.scene.plugins[rng.below(i)].title
                                         : std::string(pick(rng, kPluginTitles));
    p.open = rng.percent(50);
    draw_bounds(rng, p.x, p.y, p.w, p.h);
    // 12% of devices open slowly (2..8 s); the rest open in 100..800 ms.
    p.open_delay_ms = rng.percent(12) ? rng.between(2000, 8000) : rng.between(100, 800);
    p.never_opens = rng.percent(5);
    s.scene.plugins.push_back(std::move(p));
  }
  const std::uint32_t plain = rng.between(0, 3);
  for (std::uint32_t i = 0; i < plain; ++i) {
    PlainWindow w;
    w.live = rng.percent(50);
    w.title = std::string(w.live ? pick(rng, kLiveTitles) : pick(rng, kNotesTitles));
    draw_bounds(rng, w.x, w.y, w.w, w.h);
    w.minimized = rng.percent(20);
    s.scene.windows.push_back(std::move(w));
  }

  std::uint32_t names = 0;
  // A layout to work with first, most of the time.
  if (rng.percent(85)) {
    // The opening layout goes out on connection 0 with gap 0, so the later recalls of known
    // layouts usually have one to find.
    Step first;
    first.connection = 0;
    first.command = envelope(
        "restore_snapshot",
        {{"type", "restore_snapshot"},
         {"snapshot", layout(rng, s.scene, uuid_text(rng), "pushed-" + std::to_string(names++))}});
    s.steps.push_back(std::move(first));
  }
  const std::uint32_t count = rng.between(3, 22);
  for (std::uint32_t i = 0; i < count; ++i) {
    // 30% of the drawn steps are world events and 70% are device commands.
    Step step = rng.percent(30) ? event_step(rng) : command_step(rng, s.scene, s.connections, names);
    step.gap = rng.below(8);
    s.steps.push_back(std::move(step));
  }
  // These two must stay in this order, so that the arranged layout's steps remain the last ones in
  // the schedule.
  add_busy_spans(seed, s.steps);
  add_arranged_layout(seed, s.scene, s.steps);
  return s;
}

std::string describe_step(const Step& step) {
  // Prints events as "event <name> a=.. b=.. c=.. after_tasks=..". The step's gap is not printed.
  if (step.kind == Step::Kind::Event) {
    const Event& e = step.event;
    return std::string("event ") + event_name(e.kind) + " a=" + std::to_string(e.a) +
           " b=" + std::to_string(e.b) + " c=" + std::to_string(e.c) +
           " after_tasks=" + std::to_string(step.after_tasks);
  }
  // Prints commands as "c<connection> " followed by the compact JSON, with "preview+" marking a
  // preview pair; for example, "c1 preview+ {...}".
  return "c" + std::to_string(step.connection) + (step.preview_pair ? " preview+" : " ") +
         step.command.dump();
}

std::string describe_scene(const SceneSpec& scene) {
  // Prints one line for the displays, then one line per device as d<index>, then one line per
  // plain window.
  std::string out = "displays " + scene.displays + "\n";
  for (std::size_t i = 0; i < scene.plugins.size(); ++i) {
    const PluginSpec& p = scene.plugins[i];
    out += "device d" + std::to_string(i) + " \"" + p.title + "\" " + (p.open ? "open" : "closed") +
           " at " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.w) +
           "x" + std::to_string(p.h) + " opens after " + std::to_string(p.open_delay_ms) + " ms" +
           (p.never_opens ? " (never)" : "") + "\n";
  }
  for (const PlainWindow& w : scene.windows) {
    out += std::string("window ") + (w.live ? "Live" : "Notes") + " \"" + w.title + "\" at " +
           std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.w) + "x" +
           std::to_string(w.h) + (w.minimized ? " minimized" : "") + "\n";
  }
  return out;
}

}  // namespace tessaframe::simulation
