// The reference for the endpoint benchmark: the least a Beast coroutine
// server does for the same traffic. GET /health answers a fixed JSON body,
// GET /ws echoes WebSocket messages. Two threads, one coroutine per
// connection, no checks, no logging.
//   bare_beast_server PORT BODY
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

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
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
// Completion token that hands back the error as the first tuple element instead of throwing, so
// every failed accept, read or write below just ends its loop or coroutine.
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// Echoes one whole message per pass; the loop ends at the first read or write error, and the
// stream is destroyed with the coroutine.
asio::awaitable<void> echo(websocket::stream<beast::tcp_stream> ws) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_error, size] = co_await ws.async_read(buffer, kAsTuple);
    if (read_error) co_return;
    // Replies in the same frame type the message came in, text or binary.
    ws.text(ws.got_text());
    auto [write_error, written] = co_await ws.async_write(buffer.data(), kAsTuple);
    if (write_error) co_return;
    // async_read appends to the buffer, so it is emptied before the next message.
    buffer.consume(buffer.size());
  }
}

// One coroutine per connection, serving keep-alive requests in turn; body refers to the string in
// main, which stays alive while io.run() blocks.
asio::awaitable<void> session(tcp::socket socket, const std::string& body) {
  beast::tcp_stream stream(std::move(socket));
  // Kept across requests because a read may already pull in bytes of the next request.
  beast::flat_buffer buffer;
  for (;;) {
    // A fresh request each pass, so no fields or body carry over from the previous one.
    http::request<http::string_body> request;
    auto [read_error, size] = co_await http::async_read(stream, buffer, request, kAsTuple);
    if (read_error) co_return;
    if (websocket::is_upgrade(request)) {
      // The TCP stream moves into the WebSocket stream and is not used again, so the session ends
      // after the echo.
      websocket::stream<beast::tcp_stream> ws(std::move(stream));
      auto [accept_error] = co_await ws.async_accept(request, kAsTuple);
      if (!accept_error) co_await echo(std::move(ws));
      co_return;
    }
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json");
    response.body() = body;
    response.prepare_payload();
    // Follows the client: an HTTP/1.0 request without keep-alive, or Connection: close, ends the
    // loop after this reply.
    response.keep_alive(request.keep_alive());
    auto [write_error, written] = co_await http::async_write(stream, response, kAsTuple);
    if (write_error || !response.keep_alive()) co_return;
  }
}

asio::awaitable<void> listen(tcp::acceptor& acceptor, const std::string& body) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(kAsTuple);
    // A failed accept is skipped; the listener keeps accepting.
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), session(std::move(socket), body), asio::detached);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bare_beast_server PORT BODY\n";
    return 2;
  }
  const std::string body = argv[2];
  // The concurrency hint matches the two threads that run this context.
  asio::io_context io(2);
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"),
                              static_cast<unsigned short>(std::atoi(argv[1]))});
  asio::co_spawn(io, listen(acceptor, body), asio::detached);
  // Both threads run the same context, so sessions may resume on either one.
  std::thread second([&io] { io.run(); });
  io.run();
  second.join();
}
