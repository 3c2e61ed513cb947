// Where `set_status` shows its title: the menu bar's status item. The server
// gets it from main, which owns the menu-bar application.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessaframe::core {

class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;

  // Shows `title` for `hold_ms` (at least 500 ms), then the idle title
  // returns unless a newer title was set meanwhile. Any thread; never waits.
  virtual void menu_bar_status_transient(std::string_view title, std::uint64_t hold_ms) = 0;
};

}  // namespace tessaframe::core
