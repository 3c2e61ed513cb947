// The one place that knows which window system the helper drives: the real
// one through the native frameworks on macOS, the simulated desktop with its
// demo scene everywhere else.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ax/api.hpp"

namespace tessaframe::platform {

struct WindowSystem {
  std::shared_ptr<ax::Api> api;
  // True for the simulated desktop, so that start-up can say so.
  bool simulated = false;
  // The simulated desktop's applications and windows as text (the terminal's
  // `windows` command); empty for a real window system.
  std::function<std::string()> describe{};
};

// Made once at start-up; the Api is safe to share between threads.
WindowSystem make_window_system();

}  // namespace tessaframe::platform
