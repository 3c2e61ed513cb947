// The console-dump handshake with the device: the helper writes a request
// file where the device looks, waits up to 3.5 s for a response file that
// names the same request id, and stores the answer, redacted, in the bundle.
// The device's side (watching for the request, writing the response) lives
// outside this program; only the file names, the request's fields and the
// matching rule bind it.
//
// Main thread (or any one thread); the wait blocks it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "diagnostics/bundle_manifest.hpp"
#include "diagnostics/export_clock.hpp"

namespace tessaframe::diagnostics {

inline constexpr std::string_view kConsoleDumpArtifact = "m4l/console_dump.redacted.json";
inline constexpr std::string_view kRequestFileName = "debug_dump.request.json";
inline constexpr std::string_view kResponseFileName = "debug_dump.response.json";
inline constexpr std::string_view kDumpReason = "helper_export_debug_logs";
inline constexpr std::chrono::milliseconds kDeviceTimeout{3500};
inline constexpr std::chrono::milliseconds kDevicePollInterval{100};

// Where the device looks, on every host: $HOME/Library/Application Support/
// Tessaframe/m4l; "m4l" in the working directory when HOME is not set.
std::filesystem::path handshake_directory();

struct M4lDebugDumpRequest {
  std::string request_id;  // "debug-export-<unix ms>-<pid>"
  std::string reason = std::string(kDumpReason);
  std::int64_t requested_at_unix_ms = 0;
  std::uint64_t timeout_ms = static_cast<std::uint64_t>(kDeviceTimeout.count());

  // Keys in the field order.
  nlohmann::ordered_json to_json() const;
};

// Runs the whole handshake in `directory` (created when missing) and records
// exactly one manifest entry for kConsoleDumpArtifact, written under
// `bundle_root`. A device that does not answer in time gives the no-response
// object and an "ok" entry. Error entries: "failed creating M4L handshake
// directory: ...", "failed writing M4L debug request: ...", "failed reading
// M4L debug response: ...", "failed writing M4L console dump artifact: ...",
// "failed writing M4L empty capture artifact: ...". The request file is gone
// afterwards, and so is the response file unless reading it failed.
void collect_device_console_dump(const std::filesystem::path& bundle_root,
                                 const std::filesystem::path& directory, BundleManifest& manifest,
                                 ExportClock& clock);

}  // namespace tessaframe::diagnostics
