/*
 * Keeps the status item's title and a version counter in step, using a RevertTimer to bring back
 * kIdleTitle after a transient title. Each title takes a version under order_ and arms the timer
 * with it. revert_if_current succeeds only if no later title has taken the counter since.
 */
#include "shell/status_title.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace tessaframe::shell {

StatusTitle::StatusTitle()
    : StatusTitle([](RevertCallback on_due) -> std::unique_ptr<RevertTimer> {
        return std::make_unique<RevertThread>(std::move(on_due));
      }) {}

StatusTitle::StatusTitle(const RevertTimerFactory& make_timer)
    : timer_(make_timer([this](std::uint64_t version) { revert_if_current(version); })) {}

// The timer is reset first so its thread stops before order_ and item_, which the callback
// touches, are destroyed.
StatusTitle::~StatusTitle() { timer_.reset(); }

void StatusTitle::attach(StatusBar& item) {
  const std::lock_guard lock(order_);
  if (item_ != nullptr) return;
  item.set_title(std::string(kIdleTitle));
  item_ = &item;
}

std::uint64_t StatusTitle::set_menu_bar_title(std::string_view title) {
  const std::lock_guard lock(order_);
  // fetch_add returns the old value, so starting from 0 the first title gets version 1.
  const std::uint64_t version = version_.fetch_add(1) + 1;
  if (item_ != nullptr) item_->set_title(std::string(title));
  return version;
}

void StatusTitle::menu_bar_status_transient(std::string_view title, std::uint64_t hold_ms) {
  const std::uint64_t version = set_menu_bar_title(title);
  if (timer_) timer_->arm(version, revert_delay(hold_ms));
}

bool StatusTitle::revert_if_current(std::uint64_t version) {
  const std::lock_guard lock(order_);
  std::uint64_t expected = version;
  // Title A gets 4 and arms the timer, then title B takes 5; the revert for 4 then fails because
  // the counter holds 5.
  if (!version_.compare_exchange_strong(expected, version + 1)) return false;
  if (item_ != nullptr) item_->set_title(std::string(kIdleTitle));
  return true;
}

std::chrono::milliseconds StatusTitle::revert_delay(std::uint64_t hold_ms) {
  const auto longest = static_cast<std::uint64_t>(kLongestHold.count());
  const auto hold =
      std::chrono::milliseconds(static_cast<std::int64_t>(std::min(hold_ms, longest)));
  return std::max(hold, kMinimumHold);
}

}  // namespace tessaframe::shell
