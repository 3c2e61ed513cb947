// The clock of the debug-bundle export: wall time for names and the manifest,
// a monotonic clock and sleeping for the device handshake's deadline. Tests
// give their own so that a 3.5-second wait costs nothing.
#pragma once

#include <chrono>
#include <cstdint>

#include "util/time.hpp"

namespace tessaframe::diagnostics {

class ExportClock {
 public:
  virtual ~ExportClock() = default;
  virtual util::Timestamp wall_now() = 0;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The system's clocks; a process-wide object without state, any thread.
ExportClock& system_export_clock();

// Milliseconds since the Unix epoch.
std::int64_t unix_millis(util::Timestamp t);

}  // namespace tessaframe::diagnostics
