// The simulated desktop a schedule plays on, the world's events applied to
// it, and what the oracle reads of it. Everything here looks at the desktop
// itself, never at what the helper says about it.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax/displays.hpp"
#include "platform/sim/faults.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_displays.hpp"
#include "simulation/schedule.hpp"

namespace tessaframe::simulation {

inline constexpr platform::ax::Pid kLivePid = 4242;
inline constexpr platform::ax::Pid kNotesPid = 5151;

// One window as the desktop has it now.
struct WindowView {
  platform::sim::NodeId node = 0;
  std::string title;
  platform::ax::Rect bounds;
  bool minimized = false;
  bool open = false;
};

class World {
 public:
  explicit World(const SceneSpec& scene);

  std::shared_ptr<platform::sim::SimDesktop> desktop() const { return desktop_; }
  std::shared_ptr<platform::sim::SimDisplays> displays() const { return displays_; }

  // Applies the event; returns what it did, for the trace.
  std::string apply(const Event& event);

  // Every window the run has seen, open or closed, in the order first seen.
  // Plug-in windows come and go as their wrench is pressed: observe() looks
  // up every window each device has opened, so one that came and went
  // between two looks is still seen (the runner looks after every window task).
  void observe();
  std::vector<WindowView> windows() const;
  std::vector<platform::ax::Rect> active_displays() const;
  // Whether the wrench at this place in the chain is on; nothing past its end.
  std::optional<bool> wrench_on(std::size_t index) const;
  // Presses of every wrench, summed.
  std::size_t wrench_presses() const;
  // Faults that make a reading of Live's windows unreliable right now.
  bool faults_active() const;
  // Faults whose effect depends on how many calls were made or how long
  // they took (counted refusals, hangs, busy spans, answers slow enough to
  // meet the timeout): two ways of doing the same work may meet them
  // differently.
  bool call_dependent_faults() const;
  // No press of the past is still on its way to open or close a window (as
  // far as the wrenches show: a window the user closed behind its wrench's
  // back counts as on its way).
  bool settled() const;
  bool trusted() const { return trusted_; }
  // The per-call latency of Live's answers now.
  std::chrono::milliseconds latency() const;
  // The longest delay after which a press still opens or closes a window
  // (a busy span started by the press included).
  std::chrono::steady_clock::duration longest_open_delay() const { return longest_delay_; }

 private:
  // Hands the desktop the switch table, with the busy spans that started at
  // a moment cut to what is left of them (the desktop counts a span's start
  // from when the table is set).
  void set_faults();
  bool busy_now() const;
  // A user's act: the helper's permission and the switch table are the
  // helper's business, not the user's, so both are set aside for it.
  template <typename Act>
  void as_user(Act act);
  std::optional<WindowView> pick_open_window(std::uint32_t index) const;

  std::shared_ptr<platform::sim::SimDesktop> desktop_;
  std::shared_ptr<platform::sim::SimDisplays> displays_;
  std::vector<platform::sim::DeviceId> devices_;
  std::vector<bool> never_opens_;  // by device
  std::vector<platform::sim::NodeId> known_;  // every window seen, first-seen order
  platform::sim::FaultTable faults_;  // busy: the spans after presses only
  std::vector<std::chrono::steady_clock::duration> busy_ends_;  // spans from a moment
  bool trusted_ = true;
  bool music_gone_ = false;
  std::chrono::steady_clock::duration longest_delay_{};
};

}  // namespace tessaframe::simulation
