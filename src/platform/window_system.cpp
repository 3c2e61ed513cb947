#include "platform/window_system.hpp"

#if defined(__APPLE__)
#include "platform/macos/native/native_displays.hpp"
#include "platform/macos/native/system_api.hpp"
#else
#include <cstdlib>
#include <string>

#include "log/log.hpp"
#include "platform/sim/demo_scene.hpp"
#include "platform/sim/sim_displays.hpp"
#endif

namespace tessaframe::platform {

WindowSystem make_window_system() {
#if defined(__APPLE__)
  return {.api = macos::native::make_system_api(),
          .simulated = false,
          .displays = macos::native::make_native_displays()};
#else
  auto desktop = sim::make_demo_scene();
  auto displays = std::make_shared<sim::SimDisplays>();
  if (const char* name = std::getenv(sim::kSimDisplaysEnvVar); name != nullptr && *name != '\0') {
    if (auto arrangement = sim::display_arrangement(name)) {
      displays->set_displays(std::move(*arrangement));
    } else {
      TF_LOG(log::Level::Warn, "platform::window_system", "unknown display arrangement, using one display",
             {"arrangement", std::string(name)});
    }
  }
  return {.api = desktop,
          .simulated = true,
          .describe = [desktop, displays] { return sim::describe_desktop(*desktop) + displays->describe(); },
          .displays = displays,
          .unplug_display = [displays] {
            const bool unplugged = displays->unplug();
            return std::string(unplugged ? "display unplugged\n" : "only the main display is left\n") +
                   displays->describe();
          }};
#endif
}

}  // namespace tessaframe::platform
