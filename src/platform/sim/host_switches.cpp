/*
 * Reads the simulated host's settings from named environment variables through a table that maps
 * each name to a parser. read_host_switches takes any lookup function, so tests can pass their
 * own; host_switches_from_environment plugs in getenv and logs the values it rejected.
 * sim_code_facts then turns the settings into the code facts the simulated Api reports, deriving
 * the translocation and temporary-location flags from the bundle path.
 */
#include "platform/sim/host_switches.hpp"


#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "log/log.hpp"

namespace tessaframe::platform::sim {

namespace {

using Apply = bool (*)(HostSwitches&, std::string_view);

// Whole non-negative milliseconds, nothing else.
std::optional<std::chrono::milliseconds> milliseconds_of(std::string_view digits) {
  std::int64_t ms = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
  // Accepts only a whole string of decimal digits: "250" gives 250 ms, while "12ms" stops early at
  // the m, "-5" parses but is below zero, and "+5" fails at the sign.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || ms < 0) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(ms);
}

bool apply_trust(HostSwitches& s, std::string_view v) {
  if (v == "yes") {
    s.trusted = true;
    return true;
  }
  if (v == "no") {
    s.trusted = false;
    return true;
  }
  constexpr std::string_view kAfter = "after:";
  // "after:1500" leaves the process untrusted and sets trusted_after to 1500 ms; a bad number
  // after the prefix rejects the whole value.
  if (!v.starts_with(kAfter)) return false;
  const auto ms = milliseconds_of(v.substr(kAfter.size()));
  if (!ms) return false;
  s.trusted = false;
  s.trusted_after = *ms;
  return true;
}

bool apply_busy_after_press(HostSwitches& s, std::string_view v) {
  const auto ms = milliseconds_of(v);
  if (!ms) return false;
  s.busy_after_press = *ms;
  return true;
}

bool apply_signing(HostSwitches& s, std::string_view v) {
  // Accepted values are exactly the names signing_name gives the four signing kinds.
  for (const ax::Signing signing : {ax::Signing::kIdentity, ax::Signing::kAdHoc,
                                    ax::Signing::kUnsigned, ax::Signing::kUnknown}) {
    if (v == ax::signing_name(signing)) {
      s.signing = signing;
      return true;
    }
  }
  return false;
}

bool apply_bundle_path(HostSwitches& s, std::string_view v) {
  s.bundle_path = std::string(v);
  return true;
}

bool apply_bundle_id(HostSwitches& s, std::string_view v) {
  s.bundle_identifier = std::string(v);
  return true;
}

bool apply_code_hash(HostSwitches& s, std::string_view v) {
  // Every character must be a hexadecimal digit, in either case.
  if (!std::all_of(v.begin(), v.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return false;
  }
  s.code_hash = std::string(v);
  return true;
}

bool apply_login_item(HostSwitches& s, std::string_view v) {
  if (v == "ok") {
    s.login_item = LoginItemSwitch::kOk;
  } else if (v == "fail") {
    s.login_item = LoginItemSwitch::kFail;
  } else if (v == "needs_approval") {
    s.login_item = LoginItemSwitch::kNeedsApproval;
  } else {
    return false;
  }
  return true;
}

bool apply_live_hidden(HostSwitches& s, std::string_view v) {
  if (v != "yes" && v != "no") return false;
  s.live_hidden = v == "yes";
  return true;
}

struct Switch {
  std::string_view name;
  Apply apply;
};

constexpr Switch kSwitches[] = {
    {"VELLORAN_SIM_TRUST", apply_trust},
    {"VELLORAN_SIM_SIGNING", apply_signing},
    {"VELLORAN_SIM_BUNDLE_PATH", apply_bundle_path},
    {"VELLORAN_SIM_BUNDLE_ID", apply_bundle_id},
    {"VELLORAN_SIM_CODE_HASH", apply_code_hash},
    {"VELLORAN_SIM_LOGIN_ITEM", apply_login_item},
    {"VELLORAN_SIM_BUSY_AFTER_PRESS", apply_busy_after_press},
    {"VELLORAN_SIM_LIVE_HIDDEN", apply_live_hidden},
};

}  // namespace

ReadSwitches read_host_switches(const EnvironmentLookup& lookup) {
  ReadSwitches read;
  for (const Switch& entry : kSwitches) {
    const auto value = lookup(entry.name);
    if (!value) continue;
    // Each parser writes to a copy, which replaces the result only on success, so a rejected value
    // leaves everything read before it untouched. Variables are read in the table's order.
    HostSwitches candidate = read.switches;
    if (entry.apply(candidate, *value)) {
      read.switches = std::move(candidate);
    } else {
      // For example: VELLORAN_SIM_TRUST: unusable value "maybe".
      read.problems.push_back(std::string(entry.name) + ": unusable value \"" + *value + "\"");
    }
  }
  return read;
}

HostSwitches host_switches_from_environment() {
  ReadSwitches read = read_host_switches([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
  for (const auto& problem : read.problems) {
    TF_LOG(log::Level::Warn, "platform::sim", "ignored a simulated host switch",
           {"problem", problem});
  }
  return read.switches;
}

ax::CodeFacts sim_code_facts(const HostSwitches& switches, std::string_view executable_directory,
                             std::string_view temp_directory) {
  ax::CodeFacts facts;
  // An unset bundle path falls back to the executable's directory, and the chosen path feeds both
  // location checks below.
  facts.bundle_path =
      switches.bundle_path.empty() ? std::string(executable_directory) : switches.bundle_path;
  facts.bundle_identifier = switches.bundle_identifier;
  facts.signing = switches.signing;
  // The hash is carried only for identity or ad-hoc signing; otherwise unique_hash keeps its
  // default.
  if (switches.signing == ax::Signing::kIdentity || switches.signing == ax::Signing::kAdHoc) {
    facts.unique_hash = switches.code_hash;
  }
  facts.translocated = ax::is_translocated_path(facts.bundle_path);
  facts.temporary_location = ax::is_temporary_path(facts.bundle_path, temp_directory);
  return facts;
}

}  // namespace tessaframe::platform::sim
