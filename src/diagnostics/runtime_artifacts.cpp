/*
 * Asks the local endpoint for JSON by running curl as a child process, and stores each answer as a
 * bundle artifact. collect_runtime_get and collect_runtime_post_command build curl arguments on
 * top of the shared timeout options. run_curl_json runs curl and parses its standard output. store
 * then writes the JSON and records one manifest entry per artifact, ok or error.
 */
#include "diagnostics/runtime_artifacts.hpp"

#include <vector>

#include "diagnostics/bundle_files.hpp"
#include "util/child_process.hpp"
#include "util/text.hpp"

namespace tessaframe::diagnostics {

namespace {

// Two seconds per request, one to connect: an endpoint that is down costs
// the export little.
std::vector<std::string> common_arguments() {
  // --fail makes an HTTP error status a nonzero curl exit, so an error page is reported as a curl
  // failure instead of being parsed as JSON.
  return {"--silent", "--show-error",      "--location", "--fail",
          "--max-time", "2", "--connect-timeout", "1"};
}

void store(const std::filesystem::path& bundle_root, BundleManifest& manifest,
           std::string_view artifact, std::expected<nlohmann::json, std::string> answer) {
  // The request's error text is recorded as it is; only a failed write adds its own prefix.
  if (!answer) {
    manifest.mark_error(std::string(artifact), answer.error());
    return;
  }
  if (auto written = write_json_file(bundle_root / artifact, *answer); !written) {
    manifest.mark_error(std::string(artifact), "failed writing runtime artifact '" +
                                                   std::string(artifact) + "': " + written.error());
    return;
  }
  manifest.mark_ok(std::string(artifact));
}

}  // namespace

std::string runtime_base_url(std::string_view bound_address) {
  std::string address(bound_address.empty() ? kDefaultServerAddress : bound_address);
  if (address.starts_with("0.0.0.0:")) {
    address.replace(0, 7, "127.0.0.1");
  } else if (address.starts_with("[::]:")) {
    address.replace(0, 4, "[::1]");
  }
  return "http://" + address;
}

std::expected<nlohmann::json, std::string> run_curl_json(const RuntimeClient& client,
                                                         std::string_view label,
                                                         std::span<const std::string> arguments) {
  std::vector<std::string> argv;
  argv.reserve(arguments.size() + 1);
  argv.push_back(client.curl_program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto output = util::run_process(argv, util::ChildOutput::kCapture);
  // When run_process gives no result, only this fixed message is returned, with no cause attached.
  if (!output) return std::unexpected("failed executing curl for '" + std::string(label) + "'");
  if (output->exit_code != 0) {
    // Standard error is sanitized and trimmed so the message stays valid UTF-8 without trailing
    // newlines.
    return std::unexpected("curl failed for '" + std::string(label) + "' (exit code " +
                           std::to_string(output->exit_code) +
                           "): " + std::string(util::trim(util::sanitize_utf8(output->standard_error))));
  }
  auto value = parse_json_text(output->standard_output);
  if (!value) {
    return std::unexpected("runtime endpoint for '" + std::string(label) +
                           "' returned non-JSON data");
  }
  return std::move(*value);
}

void collect_runtime_get(const RuntimeClient& client, const std::filesystem::path& bundle_root,
                         BundleManifest& manifest, std::string_view artifact,
                         std::string_view endpoint) {
  auto arguments = common_arguments();
  arguments.push_back(client.base_url + std::string(endpoint));
  // The artifact path also serves as the label in error messages.
  store(bundle_root, manifest, artifact, run_curl_json(client, artifact, arguments));
}

void collect_runtime_post_command(const RuntimeClient& client,
                                  const std::filesystem::path& bundle_root,
                                  BundleManifest& manifest, std::string_view artifact,
                                  std::string_view command, const nlohmann::json& payload) {
  const nlohmann::json envelope{
      {"schema_version", "1.0"},
      {"request_id", "debug-export-" + std::string(command)},
      {"command", command},
      {"payload", payload},
  };
  auto arguments = common_arguments();
  // The body is the compact dump of the envelope, and the URL comes last, after every option.
  for (std::string argument :
       {std::string("--header"), std::string("Content-Type: application/json"),
        std::string("--data"), envelope.dump(), client.base_url + "/command"}) {
    arguments.push_back(std::move(argument));
  }
  store(bundle_root, manifest, artifact, run_curl_json(client, artifact, arguments));
}

}  // namespace tessaframe::diagnostics
