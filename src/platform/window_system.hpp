// The one place that knows which window system the helper drives: the real
// one through the native frameworks on macOS, the simulated desktop with its
// demo scene everywhere else.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ax/api.hpp"
#include "platform/ax/code_facts.hpp"

namespace tessaframe::platform {

struct WindowSystem {
  std::shared_ptr<ax::Api> api;
  // True for the simulated desktop, so that start-up can say so.
  bool simulated = false;
  // The simulated desktop's applications and windows as text (the terminal's
  // `windows` command); empty for a real window system.
  std::function<std::string()> describe{};
  // This copy's bundle, identifier, signature and location, read afresh on
  // each call (the permission doctor's facts beside the trust check).
  ax::CodeFactsSource code_facts{};
  // The stand-in's switch for a system that refuses the login item; a real
  // system answers for itself.
  bool login_item_fails = false;
};

// Made once at start-up; the Api is safe to share between threads.
WindowSystem make_window_system();

}  // namespace tessaframe::platform
