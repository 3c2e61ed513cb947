// The window system the helper starts with.
#include "platform/window_system.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ax/stall_guard.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tessaframe::platform {
namespace {

// Sets or unsets the switch for one test and unsets it afterwards.
class SimulatedDesktopSwitch {
 public:
  explicit SimulatedDesktopSwitch(std::optional<std::string> value) {
    if (value) {
      ::setenv(kSimulatedDesktopEnvVar, value->c_str(), 1);
    } else {
      ::unsetenv(kSimulatedDesktopEnvVar);
    }
  }
  ~SimulatedDesktopSwitch() { ::unsetenv(kSimulatedDesktopEnvVar); }
};

TEST(WindowSystemTest, TheSwitchTakesTheUsualYesWords) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", false},    {"0", false},    {"no", false}, {"True", false},
      {"1", true},           {"true", true}, {"TRUE", true},  {"yes", true}, {"YES", true},
  };
  for (const auto& [value, requested] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    const SimulatedDesktopSwitch set(value);
    EXPECT_EQ(simulated_desktop_requested(), requested);
  }
}

// Asked for, the simulated desktop is what the helper gets on any host, and
// it starts, like the real one, with the messaging timeout set.
TEST(WindowSystemTest, StartsWithTheMessagingTimeoutSet) {
  const SimulatedDesktopSwitch set("1");
  const WindowSystem system = make_window_system();
  ASSERT_TRUE(system.simulated);
  EXPECT_TRUE(system.describe);
  const auto desktop = std::dynamic_pointer_cast<sim::SimDesktop>(system.api);
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->messaging_timeout(), ax::kMessagingTimeout);
}

}  // namespace
}  // namespace tessaframe::platform
