// The status item's title as a small status display: set_status shows a
// text there for its hold time, then the idle title returns unless a newer
// title was set meanwhile.
//
// Every title change takes the next value of a 64-bit counter (the title's
// version, MENU_STATUS_VERSION). A revert names the version it reverts and
// takes the next value only if the counter still holds that version (a
// compare-and-swap), so it can never replace a newer title. Counter changes
// and the hops to the status item happen under one short lock, so the item
// receives titles in counter order and its last title is the newest.
//
// Thread-safe: any thread may call anything; nothing waits for the main
// thread (StatusBar::set_title never does).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/status_display.hpp"
#include "shell/revert_timer.hpp"
#include "shell/status_bar.hpp"

namespace tessaframe::shell {

inline constexpr std::string_view kIdleTitle = "TF: Idle";
// Shorter holds are raised to this, not refused.
inline constexpr std::chrono::milliseconds kMinimumHold{500};
// Longer holds are cut to this: far beyond any session, and it keeps the
// timer's deadline arithmetic away from overflow.
inline constexpr std::chrono::milliseconds kLongestHold = std::chrono::hours(24 * 366);

// Makes the revert timer; it calls back with the version whose hold passed.
using RevertTimerFactory = std::function<std::unique_ptr<RevertTimer>(RevertCallback)>;

class StatusTitle final : public core::StatusDisplay {
 public:
  // With one RevertThread for every title.
  StatusTitle();
  explicit StatusTitle(const RevertTimerFactory& make_timer);
  ~StatusTitle() override;
  StatusTitle(const StatusTitle&) = delete;
  StatusTitle& operator=(const StatusTitle&) = delete;

  // Gives the title a status item, once: the item shows kIdleTitle (set
  // directly, the counter does not move). Until then titles only advance the
  // counter. `item` must outlive this object.
  void attach(StatusBar& item);

  // set_menu_bar_title: the next version, after showing `title` on the item
  // (when there is one).
  std::uint64_t set_menu_bar_title(std::string_view title);

  // Shows `title`, then reverts to kIdleTitle after max(hold_ms, 500 ms)
  // unless a newer title was set meanwhile.
  void menu_bar_status_transient(std::string_view title, std::uint64_t hold_ms) override;

  // The timer's callback: sets kIdleTitle (taking the next version) when
  // `version` is still the current one; false when a newer title has come.
  bool revert_if_current(std::uint64_t version);

  // The counter's value: the newest title's version, 0 before the first.
  std::uint64_t version() const { return version_.load(); }

  // The delay before a transient title reverts: max(hold, 500 ms), at most
  // kLongestHold.
  static std::chrono::milliseconds revert_delay(std::uint64_t hold_ms);

 private:
  std::mutex order_;
  std::atomic<std::uint64_t> version_{0};
  StatusBar* item_ = nullptr;  // guarded by order_
  // Last: destroyed first, so its thread has stopped before the rest goes.
  std::unique_ptr<RevertTimer> timer_;
};

}  // namespace tessaframe::shell
