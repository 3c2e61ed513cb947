/*
 * Builds a simulated desktop on a virtual clock from a scene spec, and changes it as schedule
 * events arrive. The constructor adds Live with its main window and a chain of plug-in devices,
 * then Notes with its plain windows, and records each window in known_. apply edits the world's
 * own fault table and busy-span ends, then hands them to the desktop through set_faults. User acts
 * go through as_user, so the helper's faults and permission do not touch them. observe runs after
 * each event, and the query methods read state straight from the desktop.
 */
#include "simulation/world.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/ax/api.hpp"

namespace tessaframe::simulation {

namespace {

namespace ax = platform::ax;
namespace sim = platform::sim;

// Picked by an event's b modulo the array size, so any b selects an entry.
constexpr std::array<std::string_view, 9> kCallNames = {
    "", "AXPosition", "AXSize", "AXMinimized", "AXWindows", "AXTitle", "AXPress", "AXValue",
    "AXChildren"};
constexpr std::array<ax::Error, 4> kCallErrors = {ax::kErrorCannotComplete, ax::kErrorFailure,
                                                  ax::kErrorInvalidElement,
                                                  ax::kErrorAttributeUnsupported};

ax::Rect rect_of(const sim::WindowState& s) {
  return {static_cast<std::int32_t>(s.position.x), static_cast<std::int32_t>(s.position.y),
          static_cast<std::int32_t>(s.size.width), static_cast<std::int32_t>(s.size.height)};
}

}  // namespace

World::World(const SceneSpec& scene)
    : desktop_(std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual)),
      displays_(std::make_shared<sim::SimDisplays>(
          sim::display_arrangement(scene.displays).value_or(*sim::display_arrangement("one")))) {
  sim::SimDesktop& d = *desktop_;
  d.add_application({.name = "Live", .bundle_id = "com.example.live", .pid = kLivePid,
                     .active = true});
  const sim::NodeId main = d.add_window(
      kLivePid, {.title = "Demo Set", .position = {0, 25}, .size = {1440, 875}, .main = true});
  // The main window is always first in known_. pick_open_window relies on that to leave it out.
  known_.push_back(main);
  const sim::NodeId chain = d.add_device_chain(main);
  for (const PluginSpec& p : scene.plugins) {
    never_opens_.push_back(p.never_opens);
    const std::chrono::milliseconds delay(p.open_delay_ms);
    // Keeps the largest plug-in open delay, so longest_open_delay covers every device in the
    // scene.
    longest_delay_ = std::max<std::chrono::steady_clock::duration>(longest_delay_, delay);
    devices_.push_back(d.add_plugin_device(
        chain, {.window_title = p.title,
                .open = p.open,
                .window_position = {static_cast<double>(p.x), static_cast<double>(p.y)},
                .window_size = {static_cast<double>(p.w), static_cast<double>(p.h)},
                .open_delay = delay,
                .window_never_opens = p.never_opens}));
  }
  d.add_application({.name = "Notes", .bundle_id = "com.example.notes", .pid = kNotesPid});
  for (const PlainWindow& w : scene.windows) {
    known_.push_back(d.add_window(
        w.live ? kLivePid : kNotesPid,
        {.title = w.title,
         .position = {static_cast<double>(w.x), static_cast<double>(w.y)},
         .size = {static_cast<double>(w.w), static_cast<double>(w.h)},
         .minimized = w.minimized}));
  }
  // Picks up plug-in windows that are already open when the world is built.
  observe();
}

void World::observe() {
  // Every window a device opened, also one that came and went inside one
  // window task (a recall's whole phase may be one task).
  for (const sim::DeviceId device : devices_) {
    for (const sim::NodeId window : desktop_->plugin_windows_opened(device)) {
      if (std::find(known_.begin(), known_.end(), window) == known_.end()) known_.push_back(window);
    }
  }
}

std::vector<WindowView> World::windows() const {
  std::vector<WindowView> out;
  out.reserve(known_.size());
  for (const sim::NodeId node : known_) {
    const sim::WindowState s = desktop_->window_state(node);
    out.push_back({node, s.title.value_or(""), rect_of(s), s.minimized, s.open});
  }
  return out;
}

std::vector<ax::Rect> World::active_displays() const { return displays_->active_displays(); }

std::size_t World::wrench_presses() const {
  std::size_t presses = 0;
  // Summed over the devices in chain order. A scene without plug-ins gives 0.
  for (const sim::DeviceId device : devices_) presses += desktop_->press_count(desktop_->wrench_of(device));
  return presses;
}

std::optional<bool> World::wrench_on(std::size_t index) const {
  if (index >= devices_.size()) return std::nullopt;
  const sim::ControlValue value = desktop_->control_value(desktop_->wrench_of(devices_[index]));
  // Only an integer control value counts: nonzero is on and 0 is off. Any other kind of value
  // gives nullopt, as an index past the end does.
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number != 0;
  return std::nullopt;
}

bool World::busy_now() const {
  const auto now = desktop_->elapsed();
  // A span started at a moment lasts until its recorded end on the desktop clock. Ends at or
  // before now no longer count.
  return std::any_of(busy_ends_.begin(), busy_ends_.end(), [&](auto end) { return end > now; });
}

bool World::faults_active() const {
  // Unlike call_dependent_faults, this also counts revoked trust, Live being gone, and latency of
  // any size.
  return !faults_.calls.empty() || !faults_.latency.empty() || !faults_.hung.empty() ||
         !faults_.busy.empty() || busy_now() || !trusted_ || music_gone_;
}

bool World::call_dependent_faults() const {
  return !faults_.calls.empty() || !faults_.hung.empty() || !faults_.busy.empty() ||
         busy_now() || latency() >= std::chrono::milliseconds(400);
}

bool World::settled() const {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const bool on = wrench_on(i).value_or(false);
    const bool shown = desktop_->plugin_window_of(devices_[i]) != 0;
    // A wrench that disagrees with its window means a press is still pending. For example, wrench
    // on with no window and never_opens false gives false. A device whose window never opens is
    // settled while on with no window.
    if (on != shown && !(on && never_opens_[i])) return false;
  }
  return true;
}

std::chrono::milliseconds World::latency() const {
  // Only Live's entry is read. apply sets latency only for kLivePid.
  const auto it = faults_.latency.find(kLivePid);
  return it == faults_.latency.end()
             ? std::chrono::milliseconds(0)
             : std::chrono::duration_cast<std::chrono::milliseconds>(it->second);
}

void World::set_faults() {
  // Works on a copy, so faults_.busy keeps only the spans started by presses. The spans started at
  // a moment are added again on each call.
  sim::FaultTable table = faults_;
  const auto now = desktop_->elapsed();
  // Expired ends are dropped for good, so busy_now stops counting them too.
  std::erase_if(busy_ends_, [&](auto end) { return end <= now; });
  for (const auto end : busy_ends_) {
    table.busy.push_back({.pid = kLivePid,
                          .length = std::chrono::ceil<std::chrono::milliseconds>(end - now),
                          .starts_after = std::chrono::milliseconds(0)});
  }
  desktop_->set_faults(std::move(table));
}

template <typename Act>
void World::as_user(Act act) {
  // An empty table and forced trust let the user's act reach the desktop untouched. Afterwards the
  // helper's trust is restored, and set_faults resends the table with the busy remainders
  // recomputed from the new now.
  desktop_->set_faults({});
  desktop_->set_trusted(true);
  act();
  desktop_->set_trusted(trusted_);
  set_faults();
}

std::optional<WindowView> World::pick_open_window(std::uint32_t index) const {
  // Not the set's main window: closing it ends the session rather than
  // disturbing it.
  std::vector<WindowView> open;
  for (WindowView& w : windows()) {
    if (w.open && w.node != known_.front()) open.push_back(std::move(w));
  }
  if (open.empty()) return std::nullopt;
  // The index wraps over the open windows, so any index picks one. With 2 open windows, index 5
  // picks the second.
  return open[index % open.size()];
}

std::string World::apply(const Event& e) {
  std::string what = event_name(e.kind);
  switch (e.kind) {
    case EventKind::CallError: {
      // a modulo 4 picks the call kind, with 3 folded onto 0. a divided by 4, modulo 4, picks the
      // error. Example: a=13 gives kind 1 and error index 3.
      const auto kind = static_cast<sim::CallKind>(e.a % 4 == 3 ? 0 : e.a % 4);
      sim::CallFault row{.pid = kLivePid,
                         .kind = kind,
                         .name = std::string(kCallNames[static_cast<std::size_t>(e.b) % kCallNames.size()]),
                         .error = kCallErrors[(e.a / 4) % kCallErrors.size()],
                         .times = static_cast<std::size_t>(e.c)};
      what += " kind=" + std::to_string(static_cast<int>(row.kind)) + " name=" + row.name +
              " error=" + std::to_string(row.error) + " times=" + std::to_string(row.times);
      faults_.calls.push_back(std::move(row));
      set_faults();
      break;
    }
    case EventKind::PressLate:
      // A press that answers cannot-complete but still takes effect b ms later, with times taken
      // from c.
      faults_.calls.push_back({.pid = kLivePid,
                               .kind = sim::CallKind::Action,
                               .name = "AXPress",
                               .error = ax::kErrorCannotComplete,
                               .takes_effect = true,
                               .effect_delay = std::chrono::milliseconds(e.b),
                               .times = static_cast<std::size_t>(e.c)});
      what += " delay_ms=" + std::to_string(e.b) + " times=" + std::to_string(e.c);
      set_faults();
      break;
    case EventKind::Latency:
      // A later Latency event replaces the earlier value; it does not add to it.
      faults_.latency[kLivePid] = std::chrono::milliseconds(e.b);
      what += " ms=" + std::to_string(e.b);
      set_faults();
      break;
    case EventKind::Hang:
      faults_.hung.insert(kLivePid);
      set_faults();
      break;
    case EventKind::Unhang:
      faults_.hung.erase(kLivePid);
      set_faults();
      break;
    case EventKind::ClearFaults:
      // Clears every call, latency, hang and busy row, and the spans started at a moment. Trust
      // and Live's availability stay as they are.
      faults_ = {};
      busy_ends_.clear();
      set_faults();
      break;
    case EventKind::UserCloses: {
      const auto window = pick_open_window(e.a);
      // An early return skips observe, and the desktop is not touched.
      if (!window) return what + " (no open window)";
      const sim::NodeId button = desktop_->close_button_of(window->node);
      what += " \"" + window->title + "\"";
      if (button == 0) return what + " (no close button)";
      as_user([&] { desktop_->perform_action(desktop_->element_identity(button), "AXPress"); });
      break;
    }
    case EventKind::UserMoves: {
      const auto window = pick_open_window(e.a);
      if (!window) return what + " (no open window)";
      const ax::Point to{static_cast<double>(e.b), static_cast<double>(e.c)};
      what += " \"" + window->title + "\" to " + std::to_string(e.b) + "," + std::to_string(e.c);
      as_user([&] {
        const ax::CfOwned value = desktop_->create_point_value(to);
        desktop_->set_attribute_value(desktop_->element_identity(window->node),
                                      ax::attr::kPosition, value.get());
      });
      break;
    }
    case EventKind::Unplug:
      // unplug answers false when only the main display is left, and the trace records that.
      if (!displays_->unplug()) what += " (only the main display)";
      break;
    case EventKind::Rearrange: {
      // a wraps over kArrangements, so every value names a listed arrangement.
      const char* name = kArrangements[e.a % std::size(kArrangements)];
      displays_->set_displays(*sim::display_arrangement(name));
      what += std::string(" to ") + name;
      break;
    }
    case EventKind::RevokePermission:
      trusted_ = false;
      // trusted_ is what as_user restores after a user act, so a revocation outlasts later user
      // events.
      desktop_->set_trusted(false);
      break;
    case EventKind::GrantPermission:
      trusted_ = true;
      desktop_->set_trusted(true);
      break;
    case EventKind::MusicQuits:
      music_gone_ = true;
      desktop_->set_application_element_unavailable(kLivePid, true);
      break;
    case EventKind::MusicStarts:
      music_gone_ = false;
      desktop_->set_application_element_unavailable(kLivePid, false);
      break;
    case EventKind::Busy: {
      const std::chrono::milliseconds length(e.b);
      // Nonzero a puts the span in faults_.busy, where the next press starts it, and its length
      // counts toward longest_delay_. Zero a stores the end as a moment on the desktop clock, and
      // set_faults sends only what remains of it.
      if (e.a != 0) {
        faults_.busy.push_back({.pid = kLivePid, .length = length});
        longest_delay_ = std::max<std::chrono::steady_clock::duration>(longest_delay_, length);
        what += " after_press";
      } else {
        busy_ends_.push_back(desktop_->elapsed() + length);
        what += " now";
      }
      what += " ms=" + std::to_string(e.b);
      set_faults();
      break;
    }
  }
  // Runs after every event that does not return early, so windows opened by a press or by a late
  // action are recorded.
  observe();
  return what;
}

}  // namespace tessaframe::simulation
