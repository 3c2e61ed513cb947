/*
 * Runs the single background thread that fires status-title reverts. PendingRevert holds at most
 * one version and its deadline. RevertThread guards it with mutex_ and wakes its loop through
 * changed_ when arm stores a newer version or the destructor sets stopping_.
 */
#include "shell/revert_timer.hpp"

#include <system_error>
#include <utility>

#include "log/log.hpp"
#include "shell/log_targets.hpp"

namespace tessaframe::shell {

bool PendingRevert::arm(std::uint64_t version, Clock::time_point due) {
  // newest_ starts at 0, so version 0 is never accepted. Version 5 arriving after 7 is refused
  // even if 7 was already taken.
  if (version <= newest_) return false;
  newest_ = version;
  version_ = version;
  due_ = due;
  return true;
}

std::optional<std::uint64_t> PendingRevert::take_due(Clock::time_point now) {
  if (!version_ || now < due_) return std::nullopt;
  return std::exchange(version_, std::nullopt);
}

std::optional<PendingRevert::Clock::time_point> PendingRevert::due() const {
  if (!version_) return std::nullopt;
  return due_;
}

RevertThread::RevertThread(RevertCallback on_due) : on_due_(std::move(on_due)) {
  const std::lock_guard lock(mutex_);
  start_locked();
}

RevertThread::~RevertThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RevertThread::start_locked() {
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error& e) {
    TF_LOG(log::Level::Warn, kMenuBarLog, "failed to start the status title revert thread",
           {"error", e.what()});
  }
}

void RevertThread::arm(std::uint64_t version, std::chrono::milliseconds delay) {
  {
    const std::lock_guard lock(mutex_);
    start_locked();
    // A refused arm leaves the deadline unchanged, so no wake-up is needed.
    if (!pending_.arm(version, PendingRevert::Clock::now() + delay)) return;
  }
  changed_.notify_all();
}

void RevertThread::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto due = pending_.due();
    if (!due) {
      changed_.wait(lock);
      continue;
    }
    const auto version = pending_.take_due(PendingRevert::Clock::now());
    if (!version) {
      // Wakes at the deadline or on a newer arm, then loops to call due() again, because a newer
      // version carries its own deadline.
      changed_.wait_until(lock, *due);
      continue;
    }
    // The lock is released around the callback so the callback can call arm without deadlocking.
    lock.unlock();
    on_due_(*version);
    lock.lock();
  }
}

}  // namespace tessaframe::shell
