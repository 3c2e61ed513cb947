// The simulated desktop a schedule plays on, the world's events applied to
// it, and what the oracle reads of it. Everything here looks at the desktop
// itself, never at what the helper says about it.
#pragma once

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
  // Plug-in windows come and go as their wrench is pressed: call observe()
  // often enough to see each one (the runner does after every window task).
  void observe();
  std::vector<WindowView> windows() const;
  std::vector<platform::ax::Rect> active_displays() const;
  // Whether the wrench at this place in the chain is on; nothing past its end.
  std::optional<bool> wrench_on(std::size_t index) const;
  // Presses of every wrench, summed.
  std::size_t wrench_presses() const;
  // Faults that make a reading of Live's windows unreliable right now.
  bool faults_active() const;
  bool trusted() const { return trusted_; }
  // The per-call latency of Live's answers now.
  std::chrono::milliseconds latency() const;
  // The longest delay after which a press still opens or closes a window.
  std::chrono::steady_clock::duration longest_open_delay() const { return longest_delay_; }

 private:
  void set_faults();
  // A user's act: the helper's permission and the switch table are the
  // helper's business, not the user's, so both are set aside for it.
  template <typename Act>
  void as_user(Act act);
  std::optional<WindowView> pick_open_window(std::uint32_t index) const;

  std::shared_ptr<platform::sim::SimDesktop> desktop_;
  std::shared_ptr<platform::sim::SimDisplays> displays_;
  std::vector<platform::sim::DeviceId> devices_;
  std::vector<platform::sim::NodeId> known_;  // every window seen, first-seen order
  platform::sim::FaultTable faults_;
  bool trusted_ = true;
  bool music_gone_ = false;
  std::chrono::steady_clock::duration longest_delay_{};
};

}  // namespace tessaframe::simulation
