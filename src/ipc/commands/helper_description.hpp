// What the helper says about itself in health and GET /health, beside the
// written members: its version, the schema versions it serves, its commands,
// its size limits, the features a device may rely on, and the permission
// doctor's verdict. A device reads it once; an older helper lacks these
// members, and a device falls back on what it knew before.
//
// Built once when the server starts; afterwards only read, from any thread.
// The verdict can change only with the permission, whose check is cached, so
// both answers are worked out up front and health picks one: GET /health
// costs no more than before.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tessaframe::ipc::commands {

// Features a device may rely on, one word each, in the order they landed.
inline constexpr std::string_view kHelperFeatures[] = {
    "outcomes",          // recall and open_plugin_window replies carry "outcomes"
    "preview_recall",    // the preview command
    "offscreen_rule",    // no window is placed where no display shows it
    "open_visible",      // open_plugin_window's "visible", needs_opening's "visible"
    "health_description", // these members
    "recall_strategy",    // recall and preview_recall take "strategy": "written" or "fast"
    "warnings",           // a reply may carry "warnings": what was read past or changed
    "display_arrangement", // layouts record their displays; recall follows them
};

// The permission doctor's answer for one state of the permission.
struct PermissionAnswer {
  std::string verdict;  // "trusted", "not_granted", "granted_to_another_build"
  std::string advice;   // one sentence
};

struct HelperFacts {
  std::optional<std::string> version;  // null when version.json cannot be read
  PermissionAnswer when_trusted;
  PermissionAnswer when_not_trusted;
  std::uint64_t body_limit_bytes = 0;
  std::uint64_t message_limit_bytes = 0;
  std::uint64_t frame_limit_bytes = 0;
};

class HelperDescription {
 public:
  explicit HelperDescription(HelperFacts facts);

  // The members as one object (for the health command's data).
  const nlohmann::json& members(bool trusted) const { return trusted ? trusted_ : not_trusted_; }
  // The same members as text for a reply written by hand, split where the
  // written members go: `before_service` holds every member that sorts
  // before "service", each with a leading comma; `after_timestamp` the rest.
  std::string_view before_service(bool trusted) const {
    return trusted ? trusted_before_ : not_trusted_before_;
  }
  std::string_view after_timestamp() const { return after_; }

 private:
  nlohmann::json trusted_;
  nlohmann::json not_trusted_;
  std::string trusted_before_;
  std::string not_trusted_before_;
  std::string after_;
};

}  // namespace tessaframe::ipc::commands
