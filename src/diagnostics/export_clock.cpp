/*
 * Provides the real-clock ExportClock as one function-local static, and converts timestamps to
 * Unix milliseconds.
 */
#include "diagnostics/export_clock.hpp"

#include <thread>

namespace tessaframe::diagnostics {

namespace {

class SystemExportClock final : public ExportClock {
 public:
  util::Timestamp wall_now() override { return util::now_utc(); }
  std::chrono::steady_clock::time_point monotonic_now() override {
    return std::chrono::steady_clock::now();
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

ExportClock& system_export_clock() {
  static SystemExportClock clock;
  return clock;
}

std::int64_t unix_millis(util::Timestamp t) {
  // floor rounds toward the past, so a time 1.5 ms before the epoch gives -2, not -1.
  return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

}  // namespace tessaframe::diagnostics
