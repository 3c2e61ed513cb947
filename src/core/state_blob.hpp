// Reading the layouts out of a state blob sent by the device:
// {"scopes": {"<scope>": {"snapshots": {"<key>": LayoutSnapshot, ...}}, ...}}
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.hpp"

namespace tessaframe::core {

struct StateBlobError {
  // The whole text for the reply:
  //   "restore_state_blob invalid JSON: {reader error}" or
  //   "invalid snapshot in scope '{scope}' key '{key}': {reader error}"
  std::string message;
};

// Parses `state_json` (one complete JSON text) and returns the snapshots, one
// per distinct id: scopes and keys are visited in ascending byte order and the
// last one visited wins. Shapes other than the expected ones are skipped
// (empty result); the first snapshot that cannot be read fails the whole call.
// Snapshot errors carry no position ("missing field `created_at`"); a text
// that is not JSON at all does. Thread-safe; never throws.
std::expected<std::vector<LayoutSnapshot>, StateBlobError> snapshots_from_state_blob(
    std::string_view state_json);

}  // namespace tessaframe::core
