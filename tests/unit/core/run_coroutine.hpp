// Runs one coroutine to its end on a private io_context and returns its value
// (or rethrows its exception). Work handed to other executors, such as the
// blocking pool, is waited for: the context runs until the coroutine is done.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessaframe::testing {

template <typename T>
T run_coroutine(boost::asio::awaitable<T> coroutine) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(coroutine), [&](std::exception_ptr e) {
      error = e;
      work.reset();
    });
    io.run();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    boost::asio::co_spawn(io, std::move(coroutine), [&](std::exception_ptr e, T value) {
      error = e;
      if (!e) result.emplace(std::move(value));
      work.reset();
    });
    io.run();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

}  // namespace tessaframe::testing
