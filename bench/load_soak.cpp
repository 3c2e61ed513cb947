// Load and soak against a running helper: SESSIONS WebSocket sessions each
// send COMMANDS commands (a few in flight at a time) mixing health,
// list_windows, list_snapshots, restore_snapshot, recall and focus on the
// demo scene, while a prober in a process of its own sends GET /health on one
// keep-alive connection every 2 ms. Every reply must come back, in the order
// the commands went out. Repeats ROUNDS times, prints the helper's RSS and
// the prober's p99 against its idle p99 after each round, then the median of
// that ratio over the rounds.
//   load_soak PORT HELPER_PID [SESSIONS=64] [COMMANDS=1000] [ROUNDS=10]
// With SOAK_MIX=health the sessions send health only; with CONTROL_PORT set, a
// second prober probes that port (the bare reference server) alike.
// Exits non-zero when a reply was lost or out of order.
//   load_soak --probe PORT [COUNT]
// The prober on its own: probes until COUNT answers (or, without COUNT, until
// its standard input ends), then prints every latency in microseconds.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

constexpr std::size_t kInFlight = 4;
unsigned short g_port = 0;

struct Totals {
  long sent = 0;
  long received = 0;
  long misordered = 0;
  long errors = 0;  // replies with status "error" (counted, not a failure)
};

std::string envelope(const std::string& id, std::string_view command, json payload = nullptr) {
  json e = {{"schema_version", "1.0"}, {"request_id", id}, {"command", command}};
  if (!payload.is_null()) e["payload"] = std::move(payload);
  return e.dump();
}

// SOAK_MIX=health: health only, which tells queueing in the transport apart
// from what the window commands add.
const bool g_health_only = [] {
  const char* mix = std::getenv("SOAK_MIX");
  return mix != nullptr && std::string_view(mix) == "health";
}();

std::string command_for(const std::string& id, long n, const json& snapshot) {
  if (g_health_only) return envelope(id, "health");
  switch (n % 10) {
    case 4:
    case 5:
      return envelope(id, "list_windows");
    case 6:
      return envelope(id, "list_snapshots");
    case 7:
      return envelope(id, "restore_snapshot", {{"type", "restore_snapshot"}, {"snapshot", snapshot}});
    case 8:
      return envelope(id, "recall", {{"type", "recall"}, {"snapshot_id", snapshot["id"]}});
    case 9:
      return envelope(id, "focus", {{"type", "focus"}, {"window_id", "Live:2-Keys/Chorus:0"}});
    default:
      return envelope(id, "health");
  }
}

asio::awaitable<websocket::stream<beast::tcp_stream>> open_session() {
  websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
  co_await beast::get_lowest_layer(ws).async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), g_port), asio::use_awaitable);
  co_await ws.async_handshake("127.0.0.1", "/ws", asio::use_awaitable);
  ws.text(true);
  co_return ws;
}

asio::awaitable<void> session(int index, long commands, const json& snapshot, Totals& totals) {
  auto ws = co_await open_session();
  std::deque<std::string> expected;
  beast::flat_buffer buffer;
  long next = 0;
  while (next < commands || !expected.empty()) {
    while (next < commands && expected.size() < kInFlight) {
      const std::string id = "s" + std::to_string(index) + "-" + std::to_string(next);
      const std::string text = command_for(id, next + index, snapshot);
      co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
      expected.push_back(id);
      ++next;
      ++totals.sent;
    }
    buffer.clear();
    const auto [error, size] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)size;
    if (error) break;  // the rest counts as lost
    const json reply = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    ++totals.received;
    if (reply.is_discarded() || reply["request_id"] != expected.front()) ++totals.misordered;
    if (!reply.is_discarded() && reply["status"] != "ok") ++totals.errors;
    expected.pop_front();
  }
  beast::error_code ignored;
  co_await ws.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ignored));
}

constexpr auto kProbeInterval = std::chrono::milliseconds(2);

// True once standard input has ended (the parent closed its end).
bool input_ended() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) <= 0) return false;
  char byte = 0;
  return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

// The prober process: GET /health on one keep-alive connection, one request
// every kProbeInterval (at once when the previous answer came late). Blocking
// I/O on one thread: nothing else in this process competes with it.
int probe_main(unsigned short port, long limit) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  stream.socket().set_option(tcp::no_delay(true));
  beast::flat_buffer buffer;
  std::vector<double> micros;
  auto next = Clock::now();
  while (limit < 0 ? !input_ended() : static_cast<long>(micros.size()) < limit) {
    std::this_thread::sleep_until(next);
    http::request<http::empty_body> request{http::verb::get, "/health", 11};
    request.set(http::field::host, "127.0.0.1");
    const auto start = Clock::now();
    http::write(stream, request);
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    next = std::max(next + kProbeInterval, start);
  }
  for (const double value : micros) std::printf("%.1f\n", value);
  return 0;
}

// A prober started as a child process of this program; its latencies are read
// back when it ends.
class Prober {
 public:
  Prober(const char* self, unsigned short port, long limit) {
    int to_child[2];
    int from_child[2];
    // Close-on-exec: a second prober must not inherit this one's pipes, or
    // this one would never see its input end.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    const std::string port_text = std::to_string(port);
    const std::string limit_text = std::to_string(limit);
    std::vector<char*> argv{const_cast<char*>(self), const_cast<char*>("--probe"),
                            const_cast<char*>(port_text.c_str())};
    if (limit >= 0) argv.push_back(const_cast<char*>(limit_text.c_str()));
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    from_child_ = from_child[0];
    if (spawned != 0) throw std::runtime_error("the prober could not be started");
  }

  // Stops a prober without a limit, waits for it and returns its latencies.
  std::vector<double> finish() {
    ::close(to_child_);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(from_child_, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    ::close(from_child_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("the prober failed");
    }
    std::vector<double> micros;
    std::istringstream lines(text);
    for (double value; lines >> value;) micros.push_back(value);
    return micros;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

long rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

template <typename Awaitable>
void run(asio::io_context& io, Awaitable task) {
  asio::co_spawn(io, std::move(task), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--probe") {
    return probe_main(static_cast<unsigned short>(std::atoi(argv[2])),
                      argc > 3 ? std::atol(argv[3]) : -1);
  }
  if (argc < 3) {
    std::cerr << "usage: load_soak PORT HELPER_PID [SESSIONS] [COMMANDS] [ROUNDS]\n";
    return 2;
  }
  g_port = static_cast<unsigned short>(std::atoi(argv[1]));
  const int pid = std::atoi(argv[2]);
  const int sessions = argc > 3 ? std::atoi(argv[3]) : 64;
  const long commands = argc > 4 ? std::atol(argv[4]) : 1000;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 10;

  asio::io_context io;
  // A layout of the demo scene as it stands, for restore_snapshot and recall.
  json snapshot;
  run(io, [&]() -> asio::awaitable<void> {
    auto ws = co_await open_session();
    const std::string text = envelope("setup", "snapshot", {{"type", "snapshot"}, {"name", "soak"}});
    co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
    beast::flat_buffer buffer;
    co_await ws.async_read(buffer, asio::use_awaitable);
    snapshot = json::parse(beast::buffers_to_string(buffer.data()))["data"]["snapshot"];
    // A capture carries no device metadata and recall refuses a layout without
    // it: give every window what the device would add, and store that layout.
    int index = 0;
    for (auto& window : snapshot["windows"]) {
      const std::string key = "soak-" + std::to_string(index);
      window["plugin_instance_key"] = key;
      window["title_instance_ordinal"] = 0;
      window["device_locator"] = {{"track_group", "tracks"},
                                  {"track_index", index},
                                  {"device_path_segments", {{{"kind", "devices"}, {"index", 0}}}},
                                  {"device_path_key", key}};
      ++index;
    }
    const std::string store = envelope(
        "setup-store", "restore_snapshot", {{"type", "restore_snapshot"}, {"snapshot", snapshot}});
    co_await ws.async_write(asio::buffer(store), asio::use_awaitable);
    buffer.clear();
    co_await ws.async_read(buffer, asio::use_awaitable);
    const json stored = json::parse(beast::buffers_to_string(buffer.data()));
    if (stored["status"] != "ok") {
      std::fprintf(stderr, "storing the soak layout failed: %s\n", stored.dump().c_str());
      std::exit(1);
    }
  }());
  io.run();
  io.restart();

  const char* self = "/proc/self/exe";
  Prober idle_prober(self, g_port, 500);
  const std::vector<double> idle = idle_prober.finish();
  std::printf("idle /health p50 %.0f us, p99 %.0f us (%zu probes)\n", percentile(idle, 0.5),
              percentile(idle, 0.99), idle.size());
  // CONTROL_PORT: a server that does nothing but answer GET /health (the bare
  // reference), probed beside the helper. Its p99 grows only by what the load
  // takes from the machine, not by any queueing inside the helper.
  const char* control_text = std::getenv("CONTROL_PORT");
  const auto control_port =
      static_cast<unsigned short>(control_text != nullptr ? std::atoi(control_text) : 0);
  std::vector<double> control_idle;
  if (control_port != 0) {
    Prober control_prober(self, control_port, 500);
    control_idle = control_prober.finish();
    std::printf("control idle /health p99 %.0f us\n", percentile(control_idle, 0.99));
  }

  bool failed = false;
  long first_rss = 0;
  std::vector<double> ratios;
  std::vector<double> control_ratios;
  for (int round = 1; round <= rounds; ++round) {
    Totals totals;
    const auto start = Clock::now();
    Prober prober(self, g_port, -1);
    std::optional<Prober> control;
    if (control_port != 0) control.emplace(self, control_port, -1);
    for (int s = 0; s < sessions; ++s) run(io, session(s, commands, snapshot, totals));
    io.run();
    io.restart();
    const std::vector<double> busy = prober.finish();
    const std::vector<double> control_busy = control ? control->finish() : std::vector<double>{};
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long rss = rss_kib(pid);
    if (round == 1) first_rss = rss;
    const long lost = totals.sent - totals.received;
    std::printf(
        "round %d: %d sessions x %ld commands in %.1f s (%.0f/s), %ld lost, %ld misordered, "
        "%ld error replies; /health p99 %.0f us (%.2fx idle, %zu probes); RSS %ld KiB\n",
        round, sessions, commands, seconds, static_cast<double>(totals.received) / seconds, lost,
        totals.misordered, totals.errors, percentile(busy, 0.99),
        percentile(busy, 0.99) / std::max(1.0, percentile(idle, 0.99)), busy.size(), rss);
    if (control) {
      const double ratio =
          percentile(control_busy, 0.99) / std::max(1.0, percentile(control_idle, 0.99));
      std::printf("  control /health p99 %.0f us (%.2fx its idle)\n",
                  percentile(control_busy, 0.99), ratio);
      control_ratios.push_back(ratio);
    }
    std::fflush(stdout);
    if (lost != 0 || totals.misordered != 0) failed = true;
    ratios.push_back(percentile(busy, 0.99) / std::max(1.0, percentile(idle, 0.99)));
  }
  std::printf("/health p99 under load: median %.2fx idle over %d rounds\n",
              percentile(ratios, 0.5), rounds);
  if (control_port != 0) {
    std::printf("control /health p99 under the same load: median %.2fx its idle\n",
                percentile(control_ratios, 0.5));
  }
  if (rounds > 1) {
    std::printf("RSS after round 1: %ld KiB, after round %d: %ld KiB (%+.1f %%)\n", first_rss, rounds,
                rss_kib(pid), 100.0 * static_cast<double>(rss_kib(pid) - first_rss) /
                                  static_cast<double>(std::max(1L, first_rss)));
  }
  return failed ? 1 : 0;
}
