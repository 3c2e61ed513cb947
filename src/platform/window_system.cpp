#include "platform/window_system.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/ax/stall_guard.hpp"
#include "platform/sim/demo_scene.hpp"
#include "platform/target.hpp"
#if TF_MACOS
#include "platform/macos/native/system_api.hpp"
#endif

namespace tessaframe::platform {

namespace {

WindowSystem simulated_window_system() {
  auto desktop = sim::make_demo_scene();
  return {.api = desktop,
          .simulated = true,
          .describe = [desktop] { return sim::describe_desktop(*desktop); }};
}

WindowSystem host_window_system() {
#if TF_MACOS
  if (!simulated_desktop_requested()) {
    return {.api = macos::native::make_system_api(), .simulated = false};
  }
#endif
  return simulated_window_system();
}

}  // namespace

bool simulated_desktop_requested() {
  const char* raw = std::getenv(kSimulatedDesktopEnvVar);
  if (raw == nullptr) return false;
  const std::string_view value(raw);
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
