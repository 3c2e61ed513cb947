// The WebSocket side of the endpoint benchmark, and its start-up timer.
//   endpoint_client latency PORT COUNT MESSAGE         one connection, COUNT round trips:
//                                                      prints "p50_us P99_us"
//   endpoint_client throughput PORT CONNS SECONDS MESSAGE
//                                                      CONNS connections in lock-step:
//                                                      prints "messages_per_second"
//   endpoint_client startup PORT RUNS PROGRAM [ARGS...]
//                                                      starts PROGRAM RUNS times, prints the
//                                                      median ms from exec until PORT takes a
//                                                      connection, then until the first
//                                                      GET /health is answered: "listen answer"
// One thread drives every connection, so the client costs the same against
// either server.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

websocket::stream<beast::tcp_stream> connect(asio::io_context& io, unsigned short port) {
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
  ws.handshake("127.0.0.1:" + std::to_string(port), "/ws");
  ws.text(true);
  return ws;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

int latency(unsigned short port, int count, const std::string& message) {
  asio::io_context io;
  auto ws = connect(io, port);
  beast::flat_buffer buffer;
  std::vector<double> micros;
  for (int i = 0; i < count + count / 10; ++i) {
    const auto start = Clock::now();
    ws.write(asio::buffer(message));
    ws.read(buffer);
    const auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    buffer.consume(buffer.size());
    if (i >= count / 10) micros.push_back(took);  // the first tenth warms up
  }
  ws.close(websocket::close_code::normal);
  std::printf("%.1f %.1f\n", percentile(micros, 0.5), percentile(micros, 0.99));
  return 0;
}

asio::awaitable<void> lock_step(websocket::stream<beast::tcp_stream>& ws, const std::string& message,
                                Clock::time_point end, long& done) {
  beast::flat_buffer buffer;
  while (Clock::now() < end) {
    co_await ws.async_write(asio::buffer(message), asio::use_awaitable);
    co_await ws.async_read(buffer, asio::use_awaitable);
    buffer.consume(buffer.size());
    ++done;
  }
}

int throughput(unsigned short port, int connections, double seconds, const std::string& message) {
  asio::io_context io;
  std::vector<websocket::stream<beast::tcp_stream>> sockets;
  for (int i = 0; i < connections; ++i) sockets.push_back(connect(io, port));
  long done = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(seconds));
  for (auto& ws : sockets) asio::co_spawn(io, lock_step(ws, message, end, done), asio::detached);
  io.run();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.0f\n", static_cast<double>(done) / took);
  return 0;
}

// A connection the kernel completed: the port listens (the program may not
// have accepted it yet).
bool connects(tcp::socket& socket, unsigned short port) {
  boost::system::error_code error;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
  if (error) socket.close(error);
  return socket.is_open();
}

// The program took the connection and answered on it: what a client waits for.
bool answers(tcp::socket& socket) {
  namespace http = beast::http;
  http::request<http::empty_body> request{http::verb::get, "/health", 11};
  request.set(http::field::host, "127.0.0.1");
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  boost::system::error_code error;
  http::write(socket, request, error);
  if (!error) http::read(socket, buffer, response, error);
  return !error;
}

int startup(unsigned short port, int runs, char** program) {
  std::vector<double> listening;
  std::vector<double> answered;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      // A group of its own, so that what the program starts (the helper's
      // update check) ends with it instead of weighing on the next run.
      ::setpgid(0, 0);
      // What the program prints would land in our own figure.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDOUT_FILENO);
      ::execvp(program[0], program);
      std::_Exit(127);
    }
    // Here too: kill(-child) below must find the group even when the child
    // has not run its own setpgid yet.
    ::setpgid(child, child);
    asio::io_context io;
    tcp::socket socket(io);
    while (!connects(socket, port)) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        std::cerr << "the program ended before it listened\n";
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    listening.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const bool answer = answers(socket);
    answered.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!answer) {
      std::cerr << "the program did not answer GET /health\n";
      return 1;
    }
  }
  std::printf("%.2f %.2f\n", percentile(listening, 0.5), percentile(answered, 0.5));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "latency" && argc == 5) {
      return latency(static_cast<unsigned short>(std::atoi(argv[2])), std::atoi(argv[3]), argv[4]);
    }
    if (mode == "throughput" && argc == 6) {
      return throughput(static_cast<unsigned short>(std::atoi(argv[2])), std::atoi(argv[3]),
                        std::atof(argv[4]), argv[5]);
    }
    if (mode == "startup" && argc >= 5) {
      return startup(static_cast<unsigned short>(std::atoi(argv[2])), std::atoi(argv[3]), argv + 4);
    }
  } catch (const std::exception& e) {
    std::cerr << "endpoint_client " << mode << ": " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: endpoint_client latency|throughput|startup ...\n";
  return 2;
}
