#include "platform/window_system.hpp"

#if defined(__APPLE__)
#include "platform/macos/native/system_api.hpp"
#else
#include "platform/sim/demo_scene.hpp"
#endif

namespace tessaframe::platform {

WindowSystem make_window_system() {
#if defined(__APPLE__)
  return {.api = macos::native::make_system_api(), .simulated = false};
#else
  auto desktop = sim::make_demo_scene();
  return {.api = desktop,
          .simulated = true,
          .describe = [desktop] { return sim::describe_desktop(*desktop); }};
#endif
}

}  // namespace tessaframe::platform
