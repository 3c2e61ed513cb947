/*
 * Builds the WindowSystem the helper drives. On macOS it uses the native Accessibility API, screen
 * areas and code facts, unless the simulated desktop is asked for. Everywhere else, and in that
 * case, it uses the demo scene configured from environment switches. The simulated variant wires
 * trust, a busy fault, a hidden application and a display arrangement into the scene. It also
 * supplies closures that describe the desktop, unplug displays and read code facts.
 * make_window_system sets the messaging timeout on whichever API was chosen before handing the
 * system back.
 */
#include "platform/window_system.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/app_version.hpp"
#include "log/log.hpp"
#include "platform/ax/stall_guard.hpp"
#include "platform/sim/demo_scene.hpp"
#include "platform/sim/host_switches.hpp"
#include "platform/sim/sim_displays.hpp"
#include "platform/target.hpp"
#if TF_MACOS
#include "platform/macos/native/code_facts_native.hpp"
#include "platform/macos/native/native_displays.hpp"
#include "platform/macos/native/system_api.hpp"
#endif

namespace tessaframe::platform {

namespace {

WindowSystem simulated_window_system() {
  auto desktop = sim::make_demo_scene();
  const sim::HostSwitches switches = sim::host_switches_from_environment();
  // A delayed trust switch takes precedence over the plain trusted flag.
  if (switches.trusted_after) {
    desktop->set_trusted_after(*switches.trusted_after);
  } else {
    desktop->set_trusted(switches.trusted);
  }
  if (switches.busy_after_press) {
    // busy_after_press adds one busy fault for the demo's live application, lasting the given
    // length.
    desktop->set_faults({.busy = {{.pid = sim::kDemoLivePid, .length = *switches.busy_after_press}}});
  }
  if (switches.live_hidden) desktop->set_application_hidden(sim::kDemoLivePid, true);
  auto displays = std::make_shared<sim::SimDisplays>();
  // Unset or empty keeps the default displays; an unknown name logs a warning and keeps them too.
  if (const char* name = std::getenv(sim::kSimDisplaysEnvVar); name != nullptr && *name != '\0') {
    if (auto arrangement = sim::display_arrangement(name)) {
      displays->set_displays(std::move(*arrangement));
    } else {
      TF_LOG(log::Level::Warn, "platform::window_system", "unknown display arrangement, using one display",
             {"arrangement", std::string(name)});
    }
  }
  // The closures capture the shared desktop and displays, keeping both alive as long as any copy
  // of the closures.
  return {.api = desktop,
          .simulated = true,
          .describe = [desktop, displays] { return sim::describe_desktop(*desktop) + displays->describe(); },
          .displays = displays,
          .unplug_display = [displays] {
            const bool unplugged = displays->unplug();
            return std::string(unplugged ? "display unplugged\n" : "only the main display is left\n") +
                   displays->describe();
          },
          .code_facts =
              [switches] {
                const auto executable = core::executable_path();
                // Code facts are computed afresh on each call, with TMPDIR falling back to /tmp
                // when unset or empty.
                const char* temp = std::getenv("TMPDIR");
                return sim::sim_code_facts(
                    switches, executable ? executable->parent_path().string() : std::string(),
                    temp != nullptr && *temp != '\0' ? temp : "/tmp");
              },
          .login_item = switches.login_item};
}

WindowSystem host_window_system() {
#if TF_MACOS
  if (!simulated_desktop_requested()) {
    // Made on the main thread, where AppKit's screen list may be read.
    auto screens = std::make_shared<macos::native::ScreenAreas>();
    macos::native::watch_screen_areas(screens);
    return {.api = macos::native::make_system_api(),
            .simulated = false,
            .displays = macos::native::make_native_displays(screens),
            .code_facts = macos::native::read_code_facts};
  }
#endif
  return simulated_window_system();
}

}  // namespace

bool simulated_desktop_requested() {
  const char* raw = std::getenv(kSimulatedDesktopEnvVar);
  if (raw == nullptr) return false;
  const std::string_view value(raw);
  // Only these five exact spellings count; "Yes", "on" or an empty value mean no.
  return value == "1" || value == "true" || value == "TRUE" || value == "yes" || value == "YES";
}

WindowSystem make_window_system() {
  WindowSystem system = host_window_system();
  // Before any command can reach an application: without it one that does not
  // answer holds a worker for the system's default of several seconds a call.
  ax::set_messaging_timeout_at_start(*system.api);
  return system;
}

}  // namespace tessaframe::platform
