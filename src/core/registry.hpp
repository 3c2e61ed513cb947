// The last window list seen, keyed by window id. Same locking rules as LayoutStorage.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async_rw_lock.hpp"
#include "core/models.hpp"

namespace tessaframe::core {

class WindowRegistry {
 public:
  // Replaces the whole content; of several windows with one id the last wins.
  boost::asio::awaitable<void> refresh(std::vector<WindowInfo> windows);
  // A copy of the content (tests and diagnostics; no command reads it back).
  boost::asio::awaitable<std::unordered_map<std::string, WindowInfo>> windows();

 private:
  AsyncRwLock lock_;
  std::unordered_map<std::string, WindowInfo> windows_;
};

}  // namespace tessaframe::core
