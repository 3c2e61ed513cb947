// The stand-ins' switches for what the host decides outside the window
// system: whether the helper is trusted (now, never, or after a while), how
// this copy is signed and where it lives, what the system does with the
// login item, and how long the music application stays busy after a press.
// Read from the environment once at start, so that a whole-binary test can
// set up a first run that goes wrong; one table names them all.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax/code_facts.hpp"

namespace tessaframe::platform::sim {

// VELLORAN_SIM_LOGIN_ITEM: what the stand-in's system does with the login
// item. "ok" registers it, "fail" refuses the registration,
// "needs_approval" keeps a registration waiting for the person's approval
// (as after switching the item off in System Settings).
enum class LoginItemSwitch { kOk, kFail, kNeedsApproval };

struct HostSwitches {
  // VELLORAN_SIM_TRUST: "yes" (default), "no", or "after:MILLISECONDS".
  bool trusted = true;
  std::optional<std::chrono::milliseconds> trusted_after{};
  // VELLORAN_SIM_SIGNING: "identity" (default), "ad_hoc", "unsigned", "unknown".
  ax::Signing signing = ax::Signing::kIdentity;
  // VELLORAN_SIM_BUNDLE_PATH; empty: the executable's folder.
  std::string bundle_path{};
  // VELLORAN_SIM_BUNDLE_ID.
  std::string bundle_identifier = "app.tessaframe.helper";
  // VELLORAN_SIM_CODE_HASH: the build's unique hash (hex); empty: unknown.
  std::string code_hash{};
  // VELLORAN_SIM_LOGIN_ITEM: "ok" (default), "fail" or "needs_approval".
  LoginItemSwitch login_item = LoginItemSwitch::kOk;
  // VELLORAN_SIM_BUSY_AFTER_PRESS: MILLISECONDS the music application is
  // busy after every press that opens a plug-in window (the window appears
  // when it ends).
  std::optional<std::chrono::milliseconds> busy_after_press{};
  // VELLORAN_SIM_LIVE_HIDDEN: "yes" starts the demo scene with the music
  // application hidden (Cmd-H); "no" (default).
  bool live_hidden = false;

  bool operator==(const HostSwitches&) const = default;
};

// The value of one environment variable, nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct ReadSwitches {
  HostSwitches switches{};
  // One line per unusable value ("VELLORAN_SIM_TRUST: ..."); that switch
  // keeps its default.
  std::vector<std::string> problems{};
};

ReadSwitches read_host_switches(const EnvironmentLookup& lookup);
// From the process's environment; problems are logged as warnings.
HostSwitches host_switches_from_environment();

// CodeFacts as the stand-in reports them: the switches, with the location
// facts judged from the path as on a Mac.
ax::CodeFacts sim_code_facts(const HostSwitches& switches, std::string_view executable_directory,
                             std::string_view temp_directory);

}  // namespace tessaframe::platform::sim
