#include "fuzz_support.hpp"

#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/blocking_pool.hpp"
#include "core/registry.hpp"
#include "core/storage.hpp"
#include "log/log.hpp"
#include "platform/ax/operations.hpp"
#include "platform/ax/window_controller.hpp"
#include "platform/sim/demo_scene.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tessaframe::fuzz {
namespace {

std::vector<std::string>& captured() {
  static std::vector<std::string> lines = [] {
    log::set_filter(*log::Filter::parse("trace"));
    return std::vector<std::string>{};
  }();
  return lines;
}

}  // namespace

void begin_input() {
  auto& lines = captured();
  // Inputs run one after another and every task of the previous one has
  // finished, so nothing logs while the buffer is swapped.
  log::capture_stderr_for_testing(&lines);
  lines.clear();
}

ipc::commands::AppState make_state() {
  // Shared by all inputs: threads are costly to start, and the pool keeps
  // no state between tasks.
  static core::BlockingPool pool(4);
  auto desktop = std::make_shared<platform::sim::SimDesktop>(platform::sim::ClockMode::Virtual);
  platform::sim::populate_demo_scene(*desktop);
  const auto ax = std::make_shared<platform::ax::AxLayerOperations>(desktop);
  return ipc::commands::AppState{
      .controller = std::make_shared<platform::ax::MacOsWindowController>(ax, pool),
      .storage = std::make_shared<core::LayoutStorage>(),
      .registry = std::make_shared<core::WindowRegistry>(),
      .ax = ax,
      .blocking = &pool,
      .status = nullptr,
  };
}

std::pair<boost::asio::ip::tcp::socket, boost::asio::ip::tcp::socket> socket_pair(
    boost::asio::io_context& io) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  boost::asio::ip::tcp::socket a(io);
  boost::asio::ip::tcp::socket b(io);
  a.assign(boost::asio::ip::tcp::v4(), fds[0]);
  b.assign(boost::asio::ip::tcp::v4(), fds[1]);
  return {std::move(a), std::move(b)};
}

}  // namespace tessaframe::fuzz
