// Whole HTTP requests (several when pipelined, an upgrade included) through
// the real connection, router and handlers. The peer writes the input, ends
// its side and reads until the connection closes; the connection must end
// by itself, without a timeout, and every answer must start a status line.
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "fuzz_support.hpp"
#include "ipc/transport/http_connection.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> send_all(tcp::socket& peer, std::string request) {
  co_await asio::async_write(peer, asio::buffer(request), kAsTuple);
  boost::system::error_code ignored;
  peer.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> read_all(tcp::socket& peer, std::string& answer) {
  char chunk[16 * 1024];
  for (;;) {
    const auto [error, size] = co_await peer.async_read_some(asio::buffer(chunk), kAsTuple);
    if (error) break;
    answer.append(chunk, size);
  }
}

void rethrow(std::exception_ptr failure) {
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaframe;
  fuzz::begin_input();
  asio::io_context io;
  auto [server_side, peer] = fuzz::socket_pair(io);
  auto shared = std::make_shared<ipc::transport::HttpServerShared>(fuzz::make_state());
  auto connection = std::make_shared<ipc::transport::HttpConnection>(std::move(server_side),
                                                                     shared, [] {});
  asio::co_spawn(connection->executor(), connection->run(), rethrow);
  std::string answer;
  asio::co_spawn(io, send_all(peer, std::string(fuzz::as_text(data, size))), rethrow);
  asio::co_spawn(io, read_all(peer, answer), rethrow);
  // Held like the server's table of connections holds it: run() takes its
  // own reference once it starts.
  io.run();
  connection.reset();
  if (!answer.empty() && !answer.starts_with("HTTP/1.")) std::abort();
  return 0;
}
