// The server's shared state: created once by run_server, copied into every
// request and every WebSocket session. Copying copies the handles only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/async_rw_lock.hpp"
#include "core/blocking_pool.hpp"
#include "core/registry.hpp"
#include "core/status_display.hpp"
#include "core/storage.hpp"
#include "core/window_controller.hpp"
#include "ipc/commands/command_result.hpp"
#include "ipc/commands/helper_description.hpp"
#include "platform/ax/displays.hpp"
#include "platform/ax/operations.hpp"
#include "platform/ax/trust_cache.hpp"

namespace tessaframe::ipc::commands {

struct AppState {
  std::shared_ptr<core::WindowController> controller;
  std::shared_ptr<core::LayoutStorage> storage;
  std::shared_ptr<core::WindowRegistry> registry;
  // The Accessibility entry points that batch restore and window opening call
  // directly, and the pool they run on (owned by the runtime, which outlives
  // every request and session).
  std::shared_ptr<platform::ax::AxOperations> ax;
  core::BlockingPool* blocking = nullptr;
  // The displays every placement is checked against; null: targets are kept.
  std::shared_ptr<platform::ax::Displays> displays;
  // The menu bar's status item; null when there is none (titles are only logged).
  std::shared_ptr<core::StatusDisplay> status;
  // Health's "accessibility_trusted"; null reports false.
  std::shared_ptr<platform::ax::TrustCache> trust;
  // What health adds about the helper; null leaves those members out.
  std::shared_ptr<const HelperDescription> description;
  // Held exclusively by every operation that drives wrenches, so that two of
  // them never press the same wrench in turn. Made with the state: one per
  // server, shared by its copies.
  std::shared_ptr<core::AsyncRwLock> wrench_lock = std::make_shared<core::AsyncRwLock>();
  // The warnings of the one command this copy serves: set by dispatch_command
  // on its own copy (the list lives in its frame); null elsewhere.
  std::vector<Warning>* warnings = nullptr;

  void warn(std::string code, std::string message) const {
    if (warnings != nullptr) warnings->push_back({std::move(code), std::move(message)});
  }
};

}  // namespace tessaframe::ipc::commands
