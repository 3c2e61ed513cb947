/*
 * Builds the self-description twice, once for each permission answer, both as JSON objects and as
 * text fragments for replies written by hand. The fragments are split at the keys "service" and
 * "timestamp", so health_data_text can place them around its written members and keep byte order.
 */
#include "ipc/commands/helper_description.hpp"

#include <utility>

#include "core/commands.hpp"
#include "platform/ax/doctor.hpp"

namespace tessaframe::ipc::commands {
namespace {

nlohmann::json members_of(const HelperFacts& facts, const PermissionAnswer& permission) {
  nlohmann::json commands = nlohmann::json::array();
  // Every command type from value zero up to PreviewRecall, in enum order.
  for (int i = 0; i <= static_cast<int>(core::CommandType::PreviewRecall); ++i) {
    commands.push_back(core::to_string(static_cast<core::CommandType>(i)));
  }
  nlohmann::json features = nlohmann::json::array();
  for (const std::string_view feature : kHelperFeatures) features.push_back(feature);
  nlohmann::json members = nlohmann::json::object();
  members["commands"] = std::move(commands);
  members["features"] = std::move(features);
  members["limits"] = {{"body_bytes", facts.body_limit_bytes},
                       {"frame_bytes", facts.frame_limit_bytes},
                       {"message_bytes", facts.message_limit_bytes}};
  members["permission"] = {{"advice", permission.advice},
                           {"settings_url", platform::ax::kAccessibilitySettingsUrl},
                           {"verdict", permission.verdict}};
  members["schema_versions"] = nlohmann::json::array({"1.0"});
  // An unreadable version is written as JSON null, not left out.
  members["version"] = facts.version ? nlohmann::json(*facts.version) : nlohmann::json(nullptr);
  return members;
}

// ",\"key\":value" for every member whose key sorts before (or after) `edge`.
std::string members_text(const nlohmann::json& members, std::string_view edge, bool before) {
  std::string text;
  for (const auto& [key, value] : members.items()) {
    // With before true it keeps keys below edge; with before false it keeps keys at or above edge.
    // For example, with edge "service" the key "commands" is kept only when before is true. A key
    // between "service" and "timestamp" would fall in neither split.
    if ((key < edge) != before) continue;
    text += ',';
    text += nlohmann::json(key).dump();
    text += ':';
    text += value.dump();
  }
  return text;
}

}  // namespace

HelperDescription::HelperDescription(HelperFacts facts)
    : trusted_(members_of(facts, facts.when_trusted)),
      not_trusted_(members_of(facts, facts.when_not_trusted)),
      trusted_before_(members_text(trusted_, "service", true)),
      not_trusted_before_(members_text(not_trusted_, "service", true)),
      after_(members_text(trusted_, "timestamp", false)) {}

}  // namespace tessaframe::ipc::commands
