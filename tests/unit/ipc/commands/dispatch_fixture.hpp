// A server state over the fake Accessibility operations, with a real store,
// registry and window controller, and helpers that send one envelope through
// parse and dispatch_command and return the reply as the peer would read it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/blocking_pool.hpp"
#include "core/commands.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/dispatcher.hpp"
#include "platform/ax/window_controller.hpp"
#include "unit/core/run_coroutine.hpp"
#include "unit/ipc/commands/fake_ax_operations.hpp"

namespace tessaframe::testing {

class DispatchFixture : public ::testing::Test {
 protected:
  DispatchFixture() {
    ::unsetenv(platform::ax::kAllowMockWindowsEnvVar);
    state_.controller = std::make_shared<platform::ax::MacOsWindowController>(ax_, pool_);
    state_.storage = std::make_shared<core::LayoutStorage>();
    state_.registry = std::make_shared<core::WindowRegistry>();
    state_.ax = ax_;
    state_.blocking = &pool_;
  }

  // {"schema_version":"1.0","request_id":"req-1","command":..,"payload":..}
  static nlohmann::json envelope(std::string_view command,
                                 nlohmann::json payload = nlohmann::json(nullptr),
                                 std::string_view request_id = "req-1") {
    nlohmann::json e = nlohmann::json::object();
    e["schema_version"] = "1.0";
    e["request_id"] = request_id;
    e["command"] = command;
    if (!payload.is_null()) e["payload"] = std::move(payload);
    return e;
  }

  // Parses `envelope_text`, dispatches it and returns the reply text read back
  // as JSON. A parse failure fails the test and yields null.
  nlohmann::json send(const std::string& envelope_text) {
    auto parsed = core::parse_command_envelope(envelope_text);
    if (!parsed) {
      ADD_FAILURE() << "envelope did not parse: " << parsed.error().message << "\n"
                    << envelope_text;
      return nullptr;
    }
    return nlohmann::json::parse(reply_text(std::move(*parsed)));
  }
  nlohmann::json send(const nlohmann::json& envelope_json) { return send(envelope_json.dump()); }

  // Shortcuts for the error member of a reply.
  static std::string code_of(const nlohmann::json& reply) {
    return reply["error"].is_object() ? reply["error"]["code"].get<std::string>() : "";
  }
  static std::string message_of(const nlohmann::json& reply) {
    return reply["error"].is_object() ? reply["error"]["message"].get<std::string>() : "";
  }

  std::shared_ptr<FakeAxOperations> ax_ = std::make_shared<FakeAxOperations>();
  core::BlockingPool pool_{2};
  ipc::commands::AppState state_;

 private:
  std::string reply_text(core::CommandEnvelope parsed) {
    const ipc::commands::ResponseEnvelope reply =
        run_coroutine(ipc::commands::dispatch_command(state_, std::move(parsed)));
    auto text = reply.to_json_text();
    if (!text) {
      ADD_FAILURE() << "reply did not serialize: " << text.error();
      return "null";
    }
    return std::move(*text);
  }
};

}  // namespace tessaframe::testing
