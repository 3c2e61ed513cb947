// The server thread: an asynchronous runtime of its own that runs the local
// endpoint beside the main thread. The main thread never waits for it, and
// the server may stop (signal or error) while the process goes on.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/blocking_pool.hpp"
#include "core/status_display.hpp"
#include "platform/ax/doctor.hpp"
#include "platform/window_system.hpp"

namespace tessaframe {

namespace platform::ax {
class Api;
}  // namespace platform::ax

inline constexpr std::string_view kServerLogTarget = "tessaframe";
inline constexpr const char* kBindAddressEnvVar = "VELLORAN_BIND_ADDR";

// What ended run_server: a context message followed by its causes.
struct ServerError {
  std::vector<std::string> chain;
  // Already written to standard error outside the logging facility (a signal
  // handler could not be installed): the thread ends without logging it.
  bool reported = false;

  // The whole chain, context first: "failed to bind TCP listener: Address already in use".
  std::string to_string() const;
};

// What main hands the server: the front end's pieces the commands reach.
struct ServerSetup {
  // Where set_status titles go; null logs them only.
  std::shared_ptr<core::StatusDisplay> status{};
  // Called once, on a runtime thread, with the address the listener is bound
  // to as "host:port" ("127.0.0.1:7331", "[::1]:8080"); a wildcard host is
  // given as bound ("0.0.0.0:7331").
  std::function<void(const std::string& address)> on_listening{};
  // Called once, on the server thread, when that thread ends: the server
  // stopped, or it never came up (then on_listening was never called).
  std::function<void()> on_ended{};
  // The window system the commands drive, shared with the front end (its
  // permission check); without an Api the server makes its own.
  platform::WindowSystem window_system{};
  // What the permission doctor read at launch, for health's verdict; without
  // it the server reads the code facts itself and knows no earlier prompt.
  std::optional<platform::ax::DoctorFacts> permission_facts{};
};

// Starts the detached server thread and returns at once. A thread that cannot
// be created ends the process.
void spawn_server_thread(ServerSetup setup = {});

// The thread body: builds the runtime (an io_context with one worker thread
// per core and the blocking pool), runs run_server on it, logs
// "server exited unexpectedly" when it fails, then drops the runtime, which
// ends the WebSocket sessions still open.
void server_thread_main(ServerSetup setup);

// Creates the shared state, binds VELLORAN_BIND_ADDR (default
// 127.0.0.1:7331), logs "tessaframe started", serves until shutdown_signal
// completes and every HTTP connection has ended, logs "tessaframe stopped".
// Must run on the runtime's io_context executor (not a strand): connections
// get strands of their own from it. `blocking` is the runtime's pool and must
// outlive every task the server starts.
boost::asio::awaitable<std::expected<void, ServerError>> run_server(core::BlockingPool& blocking,
                                                                    ServerSetup setup);

// Completes after SIGINT or SIGTERM and logs "shutdown signal received". If a
// handler cannot be installed, writes "failed to install ... signal handler"
// to standard error and returns that text. Once it is done waiting (or its
// coroutine is destroyed), both signals stay caught and do nothing, so a
// later one never ends the process.
boost::asio::awaitable<std::expected<void, std::string>> shutdown_signal();

}  // namespace tessaframe
