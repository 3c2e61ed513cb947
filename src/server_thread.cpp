#include "server_thread.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "core/app_version.hpp"
#include "core/registry.hpp"
#include "core/storage.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/transport/listen_address.hpp"
#include "ipc/transport/http_server.hpp"
#include "ipc/transport/limits.hpp"
#include "log/log.hpp"
#include "platform/ax/operations.hpp"
#include "platform/ax/window_controller.hpp"
#include "platform/window_system.hpp"
#include "util/text.hpp"

namespace tessaframe {
namespace {

namespace asio = boost::asio;
using log::Level;

void do_nothing(int) {}

// asio puts the default action back when its last signal_set goes away, and
// the default action of both signals ends the process. A handler that does
// nothing (rather than SIG_IGN, which child processes would inherit) keeps
// the process alive.
void keep_ignoring_termination_signals() {
  struct sigaction action {};
  action.sa_handler = do_nothing;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Declared before the signal_set it guards, so that it runs right after the
// set's destructor, however the waiting coroutine ends.
struct SignalAftercare {
  bool armed = false;
  SignalAftercare() = default;
  SignalAftercare(const SignalAftercare&) = delete;
  SignalAftercare& operator=(const SignalAftercare&) = delete;
  ~SignalAftercare() {
    if (armed) keep_ignoring_termination_signals();
  }
};


std::string bind_address_text() {
  const char* configured = std::getenv(kBindAddressEnvVar);
  if (configured != nullptr && util::is_valid_utf8(configured)) return configured;
  return std::string(ipc::transport::kDefaultListenAddress);
}

void run_worker(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      // A handler threw: that task is gone, the runtime goes on.
      TF_LOG(Level::Error, kServerLogTarget, "runtime task failed", {"error", e.what()});
    } catch (...) {
      TF_LOG(Level::Error, kServerLogTarget, "runtime task failed");
    }
  }
}

// Starts the graceful stop once shutdown_signal completes; records why if
// the handlers could not be installed.
asio::awaitable<void> stop_on_signal(std::shared_ptr<ipc::transport::HttpServer> server,
                                     std::shared_ptr<std::optional<std::string>> failure) {
  auto signalled = co_await shutdown_signal();
  if (!signalled) *failure = std::move(signalled.error());
  server->shutdown();
}

}  // namespace

std::string ServerError::to_string() const {
  std::string text;
  for (const auto& part : chain) {
    if (!text.empty()) text += ": ";
    text += part;
  }
  return text;
}

asio::awaitable<std::expected<void, std::string>> shutdown_signal() {
  SignalAftercare aftercare;
  asio::signal_set signals(co_await asio::this_coro::executor);
  boost::system::error_code error;
  signals.add(SIGINT, error);
  if (error) {
    const std::string text = "failed to install Ctrl+C signal handler: " + error.message();
    std::fprintf(stderr, "%s\n", text.c_str());
    co_return std::unexpected(text);
  }
  signals.add(SIGTERM, error);
  if (error) {
    const std::string text = "failed to install SIGTERM signal handler: " + error.message();
    std::fprintf(stderr, "%s\n", text.c_str());
    co_return std::unexpected(text);
  }
  aftercare.armed = true;
  const auto [wait_error, signal_number] =
      co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)signal_number;
  if (wait_error) co_return std::unexpected(wait_error.message());
  TF_LOG(Level::Info, kServerLogTarget, "shutdown signal received");
  co_return std::expected<void, std::string>{};
}

namespace {

ipc::commands::PermissionAnswer permission_answer(const platform::ax::DoctorFacts& facts) {
  const platform::ax::DoctorReport report = platform::ax::diagnose(facts);
  ipc::commands::PermissionAnswer answer;
  answer.verdict = platform::ax::verdict_name(report.verdict);
  answer.advice = report.summary;
  return answer;
}

// Read once: the version file and the code's facts do not change while the
// helper runs, and the verdict changes only with the permission.
ipc::commands::HelperFacts helper_facts(const std::optional<platform::ax::DoctorFacts>& launch,
                                        const platform::WindowSystem& window_system) {
  platform::ax::DoctorFacts facts;
  if (launch) {
    facts = *launch;
  } else if (window_system.code_facts) {
    facts.code = window_system.code_facts();
  }
  ipc::commands::HelperFacts out;
  if (auto version = core::current_app_version()) out.version = std::move(*version);
  facts.trusted = true;
  out.when_trusted = permission_answer(facts);
  facts.trusted = false;
  out.when_not_trusted = permission_answer(facts);
  out.body_limit_bytes = ipc::transport::kCommandBodyLimit;
  out.message_limit_bytes = ipc::transport::kWsMessageLimit;
  out.frame_limit_bytes = ipc::transport::kWsFrameLimit;
  return out;
}

}  // namespace

asio::awaitable<std::expected<void, ServerError>> run_server(core::BlockingPool& blocking,
                                                             ServerSetup setup) {
  const auto io = co_await asio::this_coro::executor;

  // Main chose the window system; a server started without one (tests) makes its own.
  platform::WindowSystem window_system =
      setup.window_system.api ? std::move(setup.window_system) : platform::make_window_system();
  if (window_system.simulated) {
    TF_LOG(Level::Info, kServerLogTarget,
           platform::simulated_desktop_requested()
               ? "driving the simulated desktop (VELLORAN_SIMULATED_DESKTOP is set)"
               : "driving the simulated desktop (no macOS window system on this host)");
  }
  auto trust = std::make_shared<platform::ax::TrustCache>(window_system.api);
  auto description = std::make_shared<const ipc::commands::HelperDescription>(
      helper_facts(setup.permission_facts, window_system));
  const auto ax = std::make_shared<platform::ax::AxLayerOperations>(std::move(window_system.api));
  ipc::commands::AppState state{
      .controller = std::make_shared<platform::ax::MacOsWindowController>(ax, blocking),
      .storage = std::make_shared<core::LayoutStorage>(),
      .registry = std::make_shared<core::WindowRegistry>(),
      .ax = ax,
      .blocking = &blocking,
      .displays = window_system.displays,
      .status = std::move(setup.status),
      .trust = std::move(trust),
      .description = std::move(description),
  };

  const auto address = ipc::transport::parse_socket_address(bind_address_text());
  if (!address) {
    co_return std::unexpected(ServerError{{"failed to parse bind address", address.error()}});
  }
  auto bound = ipc::transport::HttpServer::bind(io, *address, std::move(state));
  if (!bound) {
    co_return std::unexpected(ServerError{{"failed to bind TCP listener", bound.error()}});
  }
  const std::shared_ptr<ipc::transport::HttpServer> server = std::move(*bound);
  TF_LOG(Level::Info, kServerLogTarget, "tessaframe started",
         {"address", ipc::transport::format_socket_address(*address)});
  if (setup.on_listening) setup.on_listening(ipc::transport::format_socket_address(server->local_endpoint()));

  const auto signal_failure = std::make_shared<std::optional<std::string>>();
  auto stopper = stop_on_signal(server, signal_failure);
  asio::co_spawn(io, std::move(stopper), asio::detached);

  const auto served = co_await server->serve();
  if (!served) co_return std::unexpected(ServerError{{"server error", served.error()}});
  // serve() returns only after shutdown(), which the waiter calls after it
  // wrote signal_failure: the value is settled here.
  if (*signal_failure) co_return std::unexpected(ServerError{{**signal_failure}, true});
  TF_LOG(Level::Info, kServerLogTarget, "tessaframe stopped");
  co_return std::expected<void, ServerError>{};
}

void server_thread_main(ServerSetup setup) {
  struct TellEnded {
    std::function<void()> on_ended;
    ~TellEnded() {
      if (on_ended) on_ended();
    }
  } tell_ended{std::move(setup.on_ended)};
  std::optional<asio::io_context> io;
  std::unique_ptr<core::BlockingPool> pool;
  std::vector<std::thread> workers;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  try {
    io.emplace();
    work.emplace(io->get_executor());
    pool = std::make_unique<core::BlockingPool>();
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) workers.emplace_back([&io] { run_worker(*io); });
  } catch (const std::exception& e) {
    TF_LOG(Level::Error, kServerLogTarget, "failed to build the async runtime",
           {"error", e.what()});
    if (io) io->stop();
    for (auto& worker : workers) worker.join();
    return;
  }

  // The runtime owns the pool; everything else borrows it. The pool must be
  // joined after the workers stop and before the io_context is destroyed, or
  // a task finishing late would post into a dead context.
  std::expected<void, ServerError> outcome;
  try {
    auto done = asio::co_spawn(*io, run_server(*pool, std::move(setup)), asio::use_future);
    outcome = done.get();
  } catch (const std::exception& e) {
    outcome = std::unexpected(ServerError{{e.what()}});
  }
  if (!outcome && !outcome.error().reported) {
    TF_LOG(Level::Error, kServerLogTarget, "server exited unexpectedly",
           {"error", outcome.error().to_string()});
  }

  // Drop the runtime: stop the workers, let Accessibility work still running
  // finish, then destroy what is left (open WebSocket sessions, the signal waiter).
  work.reset();
  io->stop();
  for (auto& worker : workers) worker.join();
  pool.reset();
  io.reset();
}

void spawn_server_thread(ServerSetup setup) {
  try {
    std::thread(server_thread_main, std::move(setup)).detach();
  } catch (const std::system_error& e) {
    TF_LOG(Level::Error, kServerLogTarget, "failed to spawn the server thread",
           {"error", e.what()});
    std::exit(EXIT_FAILURE);
  }
}

}  // namespace tessaframe
