/*
 * Checks that BlockingPool::run, awaited from a coroutine, runs a job off the calling thread and
 * hands back its value, and that an exception escaping the job comes back as an error string
 * holding its text.
 */
#include "core/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace tessaframe::core {
namespace {

// Spawns the coroutine on a fresh io_context and runs it to completion; future.get() rethrows
// anything that escaped the coroutine.
template <typename T>
T run_on_io(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  io.run();
  return future.get();
}

TEST(BlockingPoolTest, RunsWorkOffTheCallingThreadAndHandsBackItsValue) {
  BlockingPool pool(2);
  const auto caller = std::this_thread::get_id();
  // Captures with destructors: these must be destroyed exactly once.
  auto text = std::make_shared<std::string>("window");
  const auto result =
      run_on_io([&]() -> boost::asio::awaitable<std::expected<std::string, std::string>> {
        // If the job ran on the caller's thread it would answer "same thread", so getting "window"
        // proves it ran elsewhere.
        auto job = [text, caller] {
          return std::this_thread::get_id() == caller ? std::string("same thread") : *text;
        };
        co_return co_await pool.run(std::move(job));
      }());
  EXPECT_EQ(result, "window");
  // Back to one owner: every copy of the job holding text was destroyed by the time run finished.
  EXPECT_EQ(text.use_count(), 1);
}

TEST(BlockingPoolTest, AnEscapingExceptionIsAJoinErrorNotACrash) {
  BlockingPool pool(1);
  const auto result = run_on_io([&]() -> boost::asio::awaitable<std::expected<void, std::string>> {
    auto job = [label = std::string("x")] { throw std::runtime_error("boom " + label); };
    co_return co_await pool.run(std::move(job));
  }());
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("boom x"), std::string::npos);
}

}  // namespace
}  // namespace tessaframe::core
