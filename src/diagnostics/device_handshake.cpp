/*
 * Runs a file-based handshake with the device. It writes a request file into a shared directory,
 * then polls for a response file carrying the same request id until a monotonic deadline. It saves
 * either the redacted answer or a no_response placeholder into the bundle. The request is put in
 * place by rename, and a response left from an earlier export is deleted before asking. The
 * request file is removed after the wait, and the response file after it is used. Every outcome
 * goes to the manifest, and nothing here stops the export.
 */
#include "diagnostics/device_handshake.hpp"

#include <unistd.h>

#include <cstdio>
#include <expected>
#include <optional>
#include <system_error>

#include "diagnostics/bundle_files.hpp"
#include "util/paths.hpp"

namespace tessaframe::diagnostics {

namespace {

namespace fs = std::filesystem;

std::expected<void, std::string> write_request(const fs::path& directory,
                                               const M4lDebugDumpRequest& request) {
  std::string text;
  try {
    text = request.to_json().dump(2) + '\n';
  } catch (const std::exception&) {
    return std::unexpected(std::string("failed serializing JSON"));
  }
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) return std::unexpected("failed creating '" + directory.string() + "'");

  // Written aside and renamed, so the device never reads half a request.
  const fs::path request_path = directory / kRequestFileName;
  // replace_extension swaps only the last extension, so "x.json" becomes "x.tmp" in the same
  // directory. That keeps the rename within one directory.
  const fs::path temporary = fs::path(request_path).replace_extension("tmp");
  if (!write_file(temporary, text)) {
    remove_file_quietly(temporary);
    return std::unexpected("failed writing '" + temporary.string() + "'");
  }
  if (std::rename(temporary.c_str(), request_path.c_str()) != 0) {
    remove_file_quietly(temporary);
    return std::unexpected("failed replacing '" + request_path.string() + "' with '" +
                           temporary.string() + "'");
  }
  return {};
}

enum class WaitEnd { kAnswered, kTimedOut, kReadFailed };

struct WaitResult {
  WaitEnd end = WaitEnd::kTimedOut;
  nlohmann::json answer;
  std::string read_error;
};

WaitResult wait_for_answer(const fs::path& response_path, const std::string& request_id,
                           ExportClock& clock) {
  // The deadline uses the monotonic clock, so a change of the wall clock neither shortens nor
  // stretches the wait.
  const auto deadline = clock.monotonic_now() + kDeviceTimeout;
  for (;;) {
    // The deadline is checked before each read, so a deadline already past returns without
    // reading. A default WaitResult means kTimedOut.
    if (clock.monotonic_now() >= deadline) return {};
    auto text = read_file(response_path);
    if (!text) {
      // A missing file only means no answer yet. Any other read error ends the wait at once.
      if (text.error() != std::errc::no_such_file_or_directory) {
        return {WaitEnd::kReadFailed, nullptr, text.error().message()};
      }
    } else if (auto value = parse_json_text(*text)) {
      // Anything else (half written, an older request's answer) is waited past.
      const auto id = value->is_object() ? value->find("request_id") : value->end();
      // An id stored as a number never matches, even with the same digits.
      if (value->is_object() && id != value->end() && id->is_string() &&
          id->get_ref<const std::string&>() == request_id) {
        return {WaitEnd::kAnswered, std::move(*value), {}};
      }
    }
    clock.sleep_for(kDevicePollInterval);
  }
}

nlohmann::json no_response_object(const std::string& request_id) {
  return nlohmann::json{
      {"request_id", request_id},
      {"reason", kDumpReason},
      {"status", "no_response"},
      {"message", "M4L device did not respond to debug dump request (is it loaded/running?)"},
      {"console_line_count", 0},
      {"console_lines", nlohmann::json::array()},
  };
}

}  // namespace

fs::path handshake_directory() {
  return util::configuration_directory() / "m4l";
}

nlohmann::ordered_json M4lDebugDumpRequest::to_json() const {
  nlohmann::ordered_json value;
  value["request_id"] = request_id;
  value["reason"] = reason;
  value["requested_at_unix_ms"] = requested_at_unix_ms;
  value["timeout_ms"] = timeout_ms;
  return value;
}

void collect_device_console_dump(const fs::path& bundle_root, const fs::path& directory,
                                 BundleManifest& manifest, ExportClock& clock) {
  const std::string artifact(kConsoleDumpArtifact);
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) {
    manifest.mark_error(artifact, "failed creating M4L handshake directory: " + error.message());
    return;
  }

  M4lDebugDumpRequest request;
  // For wall time 5000 ms in process 42 the id is "debug-export-5000-42".
  request.request_id = "debug-export-" + std::to_string(unix_millis(clock.wall_now())) + "-" +
                       std::to_string(::getpid());
  // This is a separate wall_now read, so with an advancing clock it can differ from the
  // milliseconds in the id.
  request.requested_at_unix_ms = unix_millis(clock.wall_now());

  const fs::path request_path = directory / kRequestFileName;
  const fs::path response_path = directory / kResponseFileName;
  // An answer left from an earlier export must not pass for this one.
  remove_file_quietly(response_path);

  if (auto written = write_request(directory, request); !written) {
    manifest.mark_error(artifact, "failed writing M4L debug request: " + written.error());
    return;
  }

  WaitResult result = wait_for_answer(response_path, request.request_id, clock);
  // The request is deleted whatever the wait's outcome, a read failure included.
  remove_file_quietly(request_path);
  // On a read failure no artifact is written and the response file is left in place. The next
  // export deletes it before asking.
  if (result.end == WaitEnd::kReadFailed) {
    manifest.mark_error(artifact, "failed reading M4L debug response: " + result.read_error);
    return;
  }

  const fs::path destination = bundle_root / kConsoleDumpArtifact;
  if (result.end == WaitEnd::kAnswered) {
    // Secret-named members are replaced before the answer is written into the bundle.
    redact_json_value(result.answer);
    if (auto written = write_json_file(destination, result.answer); !written) {
      manifest.mark_error(artifact, "failed writing M4L console dump artifact: " + written.error());
    } else {
      manifest.mark_ok(artifact);
    }
    remove_file_quietly(response_path);
    return;
  }

  // A response still present here carries another id or could not be parsed. It is discarded
  // before the placeholder is written.
  remove_file_quietly(response_path);
  if (auto written = write_json_file(destination, no_response_object(request.request_id));
      !written) {
    manifest.mark_error(artifact, "failed writing M4L empty capture artifact: " + written.error());
  } else {
    manifest.mark_ok(artifact);
  }
}

}  // namespace tessaframe::diagnostics
