/*
 * Keeps the latest window listing as a map from window id. `refresh` rebuilds it wholesale and
 * `windows` copies it out, both under one asynchronous read-write lock.
 */
#include "core/registry.hpp"

#include <utility>

namespace tessaframe::core {

boost::asio::awaitable<void> WindowRegistry::refresh(std::vector<WindowInfo> windows) {
  // Built outside the lock so that readers wait only for the swap.
  std::unordered_map<std::string, WindowInfo> fresh;
  fresh.reserve(windows.size());
  for (auto& window : windows) {
    // The id is copied out because the same element is then moved into the map as the value.
    std::string id = window.id;
    fresh.insert_or_assign(std::move(id), std::move(window));
  }
  std::unordered_map<std::string, WindowInfo> old;
  {
    auto guard = co_await lock_.write();
    // The previous map goes into `old`, so it is destroyed only after the write guard is released.
    old.swap(windows_);
    windows_.swap(fresh);
  }
}

boost::asio::awaitable<std::unordered_map<std::string, WindowInfo>> WindowRegistry::windows() {
  auto guard = co_await lock_.read();
  co_return windows_;
}

}  // namespace tessaframe::core
