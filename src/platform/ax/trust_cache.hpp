// Whether the process holds the Accessibility permission, as the endpoint's
// hot path asks it: through the boundary's plain check (never the prompt),
// and at most once per `max_age`, so that a monitor polling GET /health does
// not turn into a stream of system calls. A grant given in System Settings
// shows up within `max_age`.
//
// Its age is measured on a clock of its own (the steady clock unless a test
// gives one): on the endpoint's I/O threads it must not wait for the window
// system, whose own clock may sit behind a lock that window work holds.
//
// Thread safety: any thread, several at once. Two callers that find the
// answer stale at the same moment may both ask the system; both answers are
// right, so that is cheaper than a lock on every read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ax/api.hpp"

namespace tessaframe::platform::ax {

class TrustCache {
 public:
  static constexpr std::chrono::milliseconds kDefaultMaxAge{1000};

  using ClockSource = std::function<Api::Clock::time_point()>;

  explicit TrustCache(std::shared_ptr<Api> api, ClockSource clock = &Api::Clock::now,
                      Api::Clock::duration max_age = kDefaultMaxAge);

  // Logs one line when the answer turns from not trusted to trusted (the
  // person switched the permission on while the helper runs).
  bool trusted();

 private:
  std::shared_ptr<Api> api_;
  ClockSource clock_;
  Api::Clock::duration max_age_;
  // Nanoseconds on the Api's clock of the last check; kNever before the first.
  static constexpr std::int64_t kNever = INT64_MIN;
  std::atomic<std::int64_t> checked_at_{kNever};
  std::atomic<bool> trusted_{false};
};

}  // namespace tessaframe::platform::ax
