// The local endpoint's own answers, asked through curl as a device would ask
// them: GET /health and two commands on POST /command. Each answer is stored
// under the bundle root; each failure becomes the artifact's manifest entry.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "diagnostics/bundle_manifest.hpp"

namespace tessaframe::diagnostics {

inline constexpr std::string_view kDefaultServerAddress = "127.0.0.1:7331";

// "http://host:port" to ask a listener bound to `bound_address` ("host:port"
// as the server reports it). A wildcard host is asked on its loopback:
// 0.0.0.0 → 127.0.0.1, [::] → [::1].
std::string runtime_base_url(std::string_view bound_address);

// What asks the endpoint: the curl program (a name looked up on PATH, or a path).
struct RuntimeClient {
  std::string base_url;
  std::string curl_program = "curl";
};

// Runs curl with `arguments` and reads its standard output as JSON. Errors:
// "failed executing curl for '<label>'", "runtime endpoint for '<label>'
// returned non-JSON data", "curl failed for '<label>' (exit code <code>):
// <stderr>" (code -1 when curl was ended by a signal; stderr with invalid
// UTF-8 replaced and trimmed).
std::expected<nlohmann::json, std::string> run_curl_json(const RuntimeClient& client,
                                                         std::string_view label,
                                                         std::span<const std::string> arguments);

// GET <base><endpoint> into `artifact` under `bundle_root`; one manifest entry.
void collect_runtime_get(const RuntimeClient& client, const std::filesystem::path& bundle_root,
                         BundleManifest& manifest, std::string_view artifact,
                         std::string_view endpoint);

// POST <base>/command with a command envelope for `command` and `payload`;
// one manifest entry.
void collect_runtime_post_command(const RuntimeClient& client,
                                  const std::filesystem::path& bundle_root,
                                  BundleManifest& manifest, std::string_view artifact,
                                  std::string_view command, const nlohmann::json& payload);

}  // namespace tessaframe::diagnostics
