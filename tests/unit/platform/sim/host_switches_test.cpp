/*
 * Checks how the simulator's host switches are read from environment variables and turned into
 * code facts. read_host_switches takes a lookup function and returns the switches together with a
 * list of problems. A value it cannot use leaves the switches at their defaults and adds one
 * problem. sim_code_facts then combines the switches with the paths it is given and reports the
 * bundle path, identifier, signing and location judgements.
 */
#include "platform/sim/host_switches.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace tessaframe::platform::sim {
namespace {

using namespace std::chrono_literals;

// Turns the map into the lookup callback: a name missing from the map yields nullopt, which the
// reader treats as an unset variable.
ReadSwitches read(const std::map<std::string, std::string>& environment) {
  return read_host_switches([&](std::string_view name) -> std::optional<std::string> {
    const auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

TEST(HostSwitchesTest, EachSwitchAndItsUnusableValues) {
  struct Case {
    std::map<std::string, std::string> environment;
    HostSwitches expected;
    std::size_t problems;
  };
  // Each expected value starts from the defaults and changes only the fields that one case sets.
  HostSwitches untrusted;
  untrusted.trusted = false;
  HostSwitches later;
  later.trusted = false;
  // "after:2500" is read as milliseconds: the switches say not trusted, with trusted_after set to
  // 2500ms.
  later.trusted_after = 2500ms;
  HostSwitches ad_hoc;
  ad_hoc.signing = ax::Signing::kAdHoc;
  HostSwitches failing;
  failing.login_item = LoginItemSwitch::kFail;
  HostSwitches waiting;
  waiting.login_item = LoginItemSwitch::kNeedsApproval;
  HostSwitches moved;
  moved.bundle_path = "/tmp/x.app";
  moved.bundle_identifier = "dev.build";
  HostSwitches busy;
  busy.busy_after_press = 1500ms;
  HostSwitches hidden;
  hidden.live_hidden = true;
  // Malformed numbers, an empty or negative delay and any spelling other than the accepted one
  // ("No", "adhoc", "1") keep the defaults and add one problem each; the row with both "No" and
  // "adhoc" counts two.
  const Case cases[] = {
      {{}, HostSwitches{}, 0},
      {{{"VELLORAN_SIM_BUSY_AFTER_PRESS", "1500"}}, busy, 0},
      {{{"VELLORAN_SIM_BUSY_AFTER_PRESS", "1.5s"}}, HostSwitches{}, 1},
      {{{"VELLORAN_SIM_CODE_HASH", "nothex"}}, HostSwitches{}, 1},
      {{{"VELLORAN_SIM_TRUST", "no"}}, untrusted, 0},
      {{{"VELLORAN_SIM_TRUST", "after:2500"}}, later, 0},
      {{{"VELLORAN_SIM_SIGNING", "ad_hoc"}}, ad_hoc, 0},
      {{{"VELLORAN_SIM_LOGIN_ITEM", "fail"}}, failing, 0},
      {{{"VELLORAN_SIM_LOGIN_ITEM", "needs_approval"}}, waiting, 0},
      {{{"VELLORAN_SIM_BUNDLE_PATH", "/tmp/x.app"}, {"VELLORAN_SIM_BUNDLE_ID", "dev.build"}},
       moved, 0},
      {{{"VELLORAN_SIM_TRUST", "after:"}}, HostSwitches{}, 1},
      {{{"VELLORAN_SIM_TRUST", "after:-5"}}, HostSwitches{}, 1},
      {{{"VELLORAN_SIM_TRUST", "after:5s"}}, HostSwitches{}, 1},
      {{{"VELLORAN_SIM_TRUST", "No"}, {"VELLORAN_SIM_SIGNING", "adhoc"}}, HostSwitches{}, 2},
      {{{"VELLORAN_SIM_LOGIN_ITEM", "yes"}}, HostSwitches{}, 1},
      {{{"VELLORAN_SIM_LIVE_HIDDEN", "yes"}}, hidden, 0},
      {{{"VELLORAN_SIM_LIVE_HIDDEN", "1"}}, HostSwitches{}, 1},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.environment) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    const ReadSwitches got = read(c.environment);
    // The whole struct is compared, so a refused value must not have changed any field.
    EXPECT_EQ(got.switches, c.expected);
    EXPECT_EQ(got.problems.size(), c.problems);
  }
}

TEST(HostSwitchesTest, CodeFactsJudgeTheLocationFromThePath) {
  HostSwitches switches;
  switches.signing = ax::Signing::kAdHoc;
  // With no bundle_path switch set, the first path given is reported as the bundle path, and the
  // identifier falls back to "app.tessaframe.helper".
  ax::CodeFacts facts = sim_code_facts(switches, "/opt/tf/bin", "/tmp");
  EXPECT_EQ(facts.bundle_path, "/opt/tf/bin");
  EXPECT_EQ(facts.bundle_identifier, "app.tessaframe.helper");
  EXPECT_EQ(facts.signing, ax::Signing::kAdHoc);
  EXPECT_FALSE(facts.temporary_location);

  // A bundle_path switch overrides the given path; a path under an AppTranslocation folder is
  // judged both translocated and temporary.
  switches.bundle_path = "/private/var/folders/q/AppTranslocation/AB/d/T.app";
  facts = sim_code_facts(switches, "/opt/tf/bin", "/tmp");
  EXPECT_TRUE(facts.translocated);
  EXPECT_TRUE(facts.temporary_location);
}

}  // namespace
}  // namespace tessaframe::platform::sim
