// The pool on which every Accessibility call runs, so that no runtime worker
// ever waits on the window system. A coroutine hands work over with run() and
// is resumed on its own executor when the work is done.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tessaframe::core {

class BlockingPool {
 public:
  // Several multi-second window operations must be able to wait side by side.
  static constexpr std::size_t kDefaultThreads = 16;

  explicit BlockingPool(std::size_t threads = kDefaultThreads) : threads_(threads) {}
  // No threads of its own: every task runs on `executor`. For a runtime that
  // must be deterministic (a single-threaded simulation); a task then holds
  // that executor's thread until it ends.
  explicit BlockingPool(boost::asio::any_io_executor executor)
      : threads_(0), executor_(std::move(executor)) {}
  ~BlockingPool() {
    if (pool_) pool_->join();
  }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `work` on a pool thread. An exception escaping it is the "could not
  // be joined" case: the error holds its text, and nothing crashes.
  //
  // Pass a named job (`auto job = [...] {...}; co_await pool.run(std::move(job));`),
  // never a lambda written inside the co_await expression: GCC 12 destroys
  // such a capturing temporary twice.
  template <typename F, typename R = std::invoke_result_t<F&>>
  boost::asio::awaitable<std::expected<R, std::string>> run(F work) {
    // The coroutine lambdas are named before co_spawn on purpose: GCC 12
    // destroys a capturing lambda temporary twice when it appears inside a
    // co_await expression. Inside, the work moves to a local so that its
    // captures are released on the pool thread before the caller resumes;
    // co_spawn would otherwise destroy them only after handing the result back.
    try {
      if constexpr (std::is_void_v<R>) {
        auto task = [work = std::move(work)]() mutable -> boost::asio::awaitable<void> {
          F job = std::move(work);
          job();
          co_return;
        };
        co_await boost::asio::co_spawn(executor(), std::move(task),
                                       boost::asio::use_awaitable);
        co_return std::expected<R, std::string>{};
      } else {
        auto task = [work = std::move(work)]() mutable -> boost::asio::awaitable<R> {
          F job = std::move(work);
          co_return job();
        };
        co_return co_await boost::asio::co_spawn(executor(), std::move(task),
                                                 boost::asio::use_awaitable);
      }
    } catch (const std::exception& e) {
      co_return std::unexpected(join_error_text(e.what()));
    } catch (...) {
      co_return std::unexpected(join_error_text("unknown exception"));
    }
  }

 private:
  static std::string join_error_text(std::string_view what) {
    return "task panicked: " + std::string(what);
  }

  // The threads start with the first task: the endpoint comes up without
  // waiting for threads that only window work needs. Throws what starting a
  // thread throws (run() reports it as the task's error).
  boost::asio::any_io_executor executor() {
    if (executor_) return executor_;
    std::call_once(started_, [this] { pool_.emplace(threads_); });
    return pool_->get_executor();
  }

  std::size_t threads_;
  std::once_flag started_;
  std::optional<boost::asio::thread_pool> pool_;
  boost::asio::any_io_executor executor_;
};

}  // namespace tessaframe::core
