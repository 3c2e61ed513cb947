#include "platform/ax/trust_cache.hpp"

#include <utility>

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"

namespace tessaframe::platform::ax {

TrustCache::TrustCache(std::shared_ptr<Api> api, ClockSource clock, Api::Clock::duration max_age)
    : api_(std::move(api)), clock_(std::move(clock)), max_age_(max_age) {}

bool TrustCache::trusted() {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock_().time_since_epoch()).count();
  const std::int64_t checked = checked_at_.load(std::memory_order_acquire);
  const std::int64_t age_limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>(max_age_).count();
  if (checked != kNever && now >= checked && now - checked < age_limit) {
    return trusted_.load(std::memory_order_relaxed);
  }
  const bool answer = api_->is_process_trusted();
  const bool before = trusted_.exchange(answer, std::memory_order_relaxed);
  const std::int64_t previous = checked_at_.exchange(now, std::memory_order_acq_rel);
  // Two callers may both see the change; only the one that saw the old
  // answer logs it, so the line comes once.
  if (answer && !before && previous != kNever) {
    TF_LOG(log::Level::Info, kAxLogTarget, "accessibility permission granted while running");
  }
  return answer;
}

}  // namespace tessaframe::platform::ax
