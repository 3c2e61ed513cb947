// An asynchronous reader-writer lock for coroutines on a multi-threaded
// io_context. `co_await lock.read()` / `co_await lock.write()` yield a
// move-only guard that releases on destruction. A coroutine that has to wait
// suspends (its completion is queued), so no runtime thread ever blocks on it.
//
// Fairness: waiters are granted in arrival order. A reader that arrives while
// anyone is queued waits behind the queue, so a stream of readers cannot
// starve a writer. Consecutive readers at the front are admitted together.
//
// Thread safety: every member may be called from any thread. Waiters are
// resumed by posting to their own associated executor, never inline and never
// under the internal mutex.
//
// Lifetime: the lock must outlive every guard and every pending waiter. A
// guard must not be held across an await of unrelated work longer than needed.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace tessaframe::core {

class AsyncRwLock {
 public:
  // Releases its hold on destruction or on release(); a moved-from guard holds nothing.
  class ReadGuard {
   public:
    ReadGuard() = default;
    ReadGuard(ReadGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
      }
      return *this;
    }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() { release(); }

    bool owns_lock() const noexcept { return lock_ != nullptr; }
    void release() noexcept {
      if (auto* lock = std::exchange(lock_, nullptr)) lock->release_read();
    }

   private:
    friend class AsyncRwLock;
    explicit ReadGuard(AsyncRwLock* lock) noexcept : lock_(lock) {}
    AsyncRwLock* lock_ = nullptr;
  };

  class WriteGuard {
   public:
    WriteGuard() = default;
    WriteGuard(WriteGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
      }
      return *this;
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() { release(); }

    bool owns_lock() const noexcept { return lock_ != nullptr; }
    void release() noexcept {
      if (auto* lock = std::exchange(lock_, nullptr)) lock->release_write();
    }

   private:
    friend class AsyncRwLock;
    explicit WriteGuard(AsyncRwLock* lock) noexcept : lock_(lock) {}
    AsyncRwLock* lock_ = nullptr;
  };

  AsyncRwLock() = default;
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  boost::asio::awaitable<ReadGuard> read() {
    co_await acquire(false);
    co_return ReadGuard(this);
  }

  boost::asio::awaitable<WriteGuard> write() {
    co_await acquire(true);
    co_return WriteGuard(this);
  }

 private:
  using Handler = boost::asio::any_completion_handler<void()>;

  // The waiter's own executor, kept beside the type-erased handler because the
  // erased executor type cannot be asked for never-blocking execution.
  struct Pending {
    boost::asio::any_io_executor executor;
    Handler handler;
  };

  struct Waiter {
    bool exclusive;
    Pending pending;
  };

  // Must be called with mutex_ held. Only the uncontended case is granted
  // directly; otherwise arrival order decides.
  bool try_grant_locked(bool exclusive) {
    if (!waiters_.empty() || writer_) return false;
    if (exclusive) {
      if (readers_ != 0) return false;
      writer_ = true;
    } else {
      ++readers_;
    }
    return true;
  }

  boost::asio::awaitable<void> acquire(bool exclusive) {
    {
      std::lock_guard lk(mutex_);
      if (try_grant_locked(exclusive)) co_return;
    }
    // The initiation captures only trivially destructible values: GCC 12 may
    // destroy a closure temporary inside a co_await expression twice.
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [this, exclusive](auto handler) {
          std::unique_lock lk(mutex_);
          if (try_grant_locked(exclusive)) {
            lk.unlock();
            // Granted between the first check and here; still resume through
            // the handler's executor rather than inline.
            resume(make_pending(std::move(handler)));
            return;
          }
          waiters_.push_back(Waiter{exclusive, make_pending(std::move(handler))});
        },
        boost::asio::use_awaitable);
  }

  template <typename H>
  static Pending make_pending(H&& handler) {
    boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler);
    return Pending{std::move(executor), Handler(std::forward<H>(handler))};
  }

  // Posted, never run inline: the caller may hold locks or be deep in another frame.
  static void resume(Pending pending) {
    boost::asio::post(pending.executor,
                      [handler = std::move(pending.handler)]() mutable { std::move(handler)(); });
  }

  // Moves the waiters that may now run out of the queue (mutex_ held) and
  // marks them as holders.
  std::deque<Pending> take_ready_locked() {
    std::deque<Pending> ready;
    if (writer_) return ready;
    if (!waiters_.empty() && waiters_.front().exclusive) {
      if (readers_ == 0) {
        writer_ = true;
        ready.push_back(std::move(waiters_.front().pending));
        waiters_.pop_front();
      }
      return ready;
    }
    while (!waiters_.empty() && !waiters_.front().exclusive) {
      ++readers_;
      ready.push_back(std::move(waiters_.front().pending));
      waiters_.pop_front();
    }
    return ready;
  }

  void release_read() noexcept {
    std::deque<Pending> ready;
    {
      std::lock_guard lk(mutex_);
      --readers_;
      ready = take_ready_locked();
    }
    for (auto& h : ready) resume(std::move(h));
  }

  void release_write() noexcept {
    std::deque<Pending> ready;
    {
      std::lock_guard lk(mutex_);
      writer_ = false;
      ready = take_ready_locked();
    }
    for (auto& h : ready) resume(std::move(h));
  }

  std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace tessaframe::core
