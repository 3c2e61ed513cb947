// The one place that knows which window system the helper drives: the real
// one through the native frameworks on macOS, the simulated desktop with its
// demo scene everywhere else, or anywhere when VELLORAN_SIMULATED_DESKTOP asks
// for it (tests, and trying the helper on a Mac without touching its windows).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ax/api.hpp"
#include "platform/ax/code_facts.hpp"
#include "platform/ax/displays.hpp"
#include "platform/sim/host_switches.hpp"

namespace tessaframe::platform {

// "1", "true", "TRUE", "yes" or "YES": the simulated desktop (and with it the
// terminal shell instead of the menu bar) even on a Mac.
inline constexpr const char* kSimulatedDesktopEnvVar = "VELLORAN_SIMULATED_DESKTOP";

struct WindowSystem {
  std::shared_ptr<ax::Api> api;
  // True for the simulated desktop, so that start-up can say so and pick the
  // terminal shell.
  bool simulated = false;
  // The simulated desktop's applications and windows as text (the terminal's
  // `windows` command); empty for a real window system.
  std::function<std::string()> describe{};
  // The active displays, which every placement is checked against.
  std::shared_ptr<ax::Displays> displays{};
  // The simulated desktop only: unplugs its last non-main display and says
  // what is left (the terminal's `unplug` command); empty for a real one.
  std::function<std::string()> unplug_display{};
  // This copy's bundle, identifier, signature and location, read afresh on
  // each call (the permission doctor's facts beside the trust check).
  ax::CodeFactsSource code_facts{};
  // The stand-in's switch for what the system does with the login item; a
  // real system answers for itself.
  sim::LoginItemSwitch login_item = sim::LoginItemSwitch::kOk;
};

// Whether VELLORAN_SIMULATED_DESKTOP asks for the simulated desktop.
bool simulated_desktop_requested();

// Made once at start-up on the main thread (on a Mac it reads AppKit's screen
// list there), with the Accessibility messaging timeout set; the Api is safe
// to share between threads.
WindowSystem make_window_system();

}  // namespace tessaframe::platform
