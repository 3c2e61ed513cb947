// The timer behind transient status titles: after a title's hold time it
// asks for the idle title back, naming the title by its version.
//
// One thread serves every title. Only the newest title's revert can ever
// succeed (each later title advances the version), so the timer keeps one
// pending revert, the newest, instead of one sleeping thread per title:
// a device sending set_status in a loop costs no threads at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tessaframe::shell {

class RevertTimer {
 public:
  virtual ~RevertTimer() = default;

  // Asks for on_due(version) once `delay` has passed. Any thread; never
  // waits for a revert in progress.
  virtual void arm(std::uint64_t version, std::chrono::milliseconds delay) = 0;
};

// What a revert timer calls when a hold has passed.
using RevertCallback = std::function<void(std::uint64_t version)>;

// The pending revert of a RevertThread: the newest version armed and when
// it is due. A version older than the one pending is dropped, whatever its
// deadline: its revert could never succeed.
class PendingRevert {
 public:
  using Clock = std::chrono::steady_clock;

  // True when `version` became the pending one.
  bool arm(std::uint64_t version, Clock::time_point due);
  // The pending version if it is due at `now`, which then is no longer pending.
  std::optional<std::uint64_t> take_due(Clock::time_point now);
  // When the pending revert is due; nullopt when none is pending.
  std::optional<Clock::time_point> due() const;

 private:
  std::optional<std::uint64_t> version_;
  Clock::time_point due_{};
  // The newest version ever armed, also after it was taken: an older one
  // arriving late (armed by a slower thread) is still dropped.
  std::uint64_t newest_ = 0;
};

// The process's one revert thread. on_due runs on that thread, never with the
// timer's lock held. If the thread cannot be started, arm() logs WARN
// "failed to start the status title revert thread" (error) and tries again
// on the next call; the title then stays until the next one replaces it.
// The destructor stops and joins the thread; a pending revert is dropped.
class RevertThread final : public RevertTimer {
 public:
  explicit RevertThread(RevertCallback on_due);
  ~RevertThread() override;
  RevertThread(const RevertThread&) = delete;
  RevertThread& operator=(const RevertThread&) = delete;

  void arm(std::uint64_t version, std::chrono::milliseconds delay) override;

 private:
  void start_locked();
  void loop();

  RevertCallback on_due_;
  std::mutex mutex_;
  std::condition_variable changed_;
  PendingRevert pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessaframe::shell
