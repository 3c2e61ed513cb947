#include "platform/window_system.hpp"

#if defined(__APPLE__)
#include "platform/macos/native/system_api.hpp"
#include "platform/macos/native/code_facts_native.hpp"
#else
#include <cstdlib>

#include "core/app_version.hpp"
#include "platform/sim/demo_scene.hpp"
#include "platform/sim/host_switches.hpp"
#endif

namespace tessaframe::platform {

WindowSystem make_window_system() {
#if defined(__APPLE__)
  return {.api = macos::native::make_system_api(),
          .simulated = false,
          .code_facts = macos::native::read_code_facts};
#else
  auto desktop = sim::make_demo_scene();
  const sim::HostSwitches switches = sim::host_switches_from_environment();
  if (switches.trusted_after) {
    desktop->set_trusted_after(*switches.trusted_after);
  } else {
    desktop->set_trusted(switches.trusted);
  }
  return {.api = desktop,
          .simulated = true,
          .describe = [desktop] { return sim::describe_desktop(*desktop); },
          .code_facts =
              [switches] {
                const auto executable = core::executable_path();
                const char* temp = std::getenv("TMPDIR");
                return sim::sim_code_facts(
                    switches, executable ? executable->parent_path().string() : std::string(),
                    temp != nullptr && *temp != '\0' ? temp : "/tmp");
              },
          .login_item_fails = switches.login_item_fails};
#endif
}

}  // namespace tessaframe::platform
