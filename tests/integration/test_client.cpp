/*
 * Blocking HTTP and WebSocket test clients built on Boost.Asio coroutines. Each client owns its
 * own io_context and socket, and every public call wraps one coroutine that run_bounded drives on
 * the caller's thread. When kIoLimit passes, the socket is closed so the operation ends in an
 * error instead of hanging, and that error is rethrown through the future. HttpClient keeps bytes
 * read past one response for the next read on the same connection. WsClient connects and
 * handshakes on /ws in its constructor, then sends and reads one message at a time.
 */
#include "test_client.hpp"

#include <future>
#include <system_error>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "helper_process.hpp"
#include "util/text.hpp"

namespace tessaframe::integration {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// kWaitLimit converted to milliseconds for io_context::run_for.
constexpr auto kIoLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kWaitLimit);

tcp::endpoint loopback(std::uint16_t port) {
  return tcp::endpoint(asio::ip::address_v4::loopback(), port);
}

// Coroutines here pass named values to co_await, never temporaries: GCC 12
// may destroy those twice.
//
// Runs one operation on `io` to completion or until the deadline, when
// `cancel` closes the socket so that the operation ends with an error.
template <typename T, typename Cancel>
T run_bounded(asio::io_context& io, asio::awaitable<T> operation, Cancel cancel) {
  // A previous run leaves the context stopped. Without restart, run_for would return at once and
  // the operation would never start.
  io.restart();
  // Through use_future, an exception thrown in the coroutine (use_awaitable throws on I/O errors)
  // is rethrown by result.get() in the caller.
  auto result = asio::co_spawn(io, std::move(operation), asio::use_future);
  io.run_for(kIoLimit);
  // Not finished within the limit. Closing the socket makes the pending operation complete with an
  // error, and run() then drives the coroutine to its end so that get() throws instead of
  // blocking.
  if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    cancel();
    io.restart();
    io.run();
  }
  return result.get();
}

// Header names are lowercased as keys. If a name repeats, for example "Set-Cookie" twice, the
// later value replaces the earlier one.
HttpResponse to_response(http::response<http::string_body>&& message) {
  HttpResponse out;
  out.status = message.result_int();
  out.keep_alive = message.keep_alive();
  for (const auto& field : message) {
    out.headers[util::ascii_lower(std::string_view(field.name_string()))] =
        std::string(std::string_view(field.value()));
  }
  out.body = std::move(message.body());
  return out;
}

asio::awaitable<HttpResponse> read_response(tcp::socket& socket, std::string& leftover, bool head) {
  beast::flat_buffer buffer;
  // Bytes already received beyond the previous response are parsed first, so a second response
  // sent back to back is not lost.
  if (!leftover.empty()) {
    const auto space = buffer.prepare(leftover.size());
    asio::buffer_copy(space, asio::buffer(leftover));
    buffer.commit(leftover.size());
    leftover.clear();
  }
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // For HEAD the body is skipped, so a Content-Length in the reply does not make the read wait for
  // bytes that never come.
  parser.skip(head);
  co_await http::async_read(socket, buffer, parser, asio::use_awaitable);
  // Keep what came after this response for the next one.
  const auto rest = buffer.cdata();
  leftover.assign(static_cast<const char*>(rest.data()), rest.size());
  co_return to_response(parser.release());
}

// The shared_ptr, passed by value, keeps the bytes alive for the detached write. as_tuple turns a
// failed write into an ignored result instead of an exception.
asio::awaitable<void> write_quietly(tcp::socket& socket, std::shared_ptr<std::string> data) {
  co_await asio::async_write(socket, asio::buffer(*data), asio::as_tuple(asio::use_awaitable));
}

}  // namespace

struct HttpClient::Connection {
  explicit Connection(std::uint16_t port) : socket(io), port(port) {}

  asio::io_context io;
  tcp::socket socket;
  // buffer is the same string that read_response takes as leftover. It is empty until a read
  // consumes more than one response.
  std::string buffer;  // what came after the last response
  std::uint16_t port;
};

struct WsClient::Session {
  Session() : ws(io) {}

  asio::io_context io;
  websocket::stream<tcp::socket> ws;
};

// Expects a lowercase name, because to_response stores keys lowercased. A missing header and an
// empty one both return "".
std::string HttpResponse::header(const std::string& lower_case_name) const {
  const auto found = headers.find(lower_case_name);
  return found == headers.end() ? std::string() : found->second;
}

// Connects in the constructor. A refused connection or a timeout throws from here.
HttpClient::HttpClient(std::uint16_t port) : connection_(std::make_unique<Connection>(port)) {
  auto& c = *connection_;
  run_bounded(
      c.io,
      [](tcp::socket& socket, tcp::endpoint to) -> asio::awaitable<void> {
        co_await socket.async_connect(to, asio::use_awaitable);
      }(c.socket, loopback(port)),
      [&c] { c.socket.close(); });
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::send(const HttpRequest& request) {
  http::request<http::string_body> message{request.method, request.target, 11};
  auto& c = *connection_;
  // The Host header is added only when asked for, so a request can be sent with no Host or a
  // custom one.
  if (request.default_host) message.set(http::field::host, "127.0.0.1:" + std::to_string(c.port));
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  message.body() = request.body;
  // A POST always gets Content-Length, even 0 for an empty body. Other methods get it only when
  // there is a body.
  if (!request.body.empty() || request.method == http::verb::post) message.prepare_payload();
  const bool head = request.method == http::verb::head;
  return run_bounded(
      c.io,
      [](tcp::socket& socket, http::request<http::string_body> message, std::string& leftover,
         bool head) -> asio::awaitable<HttpResponse> {
        co_await http::async_write(socket, message, asio::use_awaitable);
        auto response = co_await read_response(socket, leftover, head);
        co_return response;
      }(c.socket, std::move(message), c.buffer, head),
      [&c] { c.socket.close(); });
}

HttpResponse HttpClient::send_raw(std::string bytes, bool head) {
  auto& c = *connection_;
  return run_bounded(
      c.io,
      [](tcp::socket& socket, std::string bytes, std::string& leftover,
         bool head) -> asio::awaitable<HttpResponse> {
        // The server may answer before it has read everything (413): write
        // beside the read, and let the write fail quietly if it is cut off.
        auto writer = write_quietly(socket, std::make_shared<std::string>(std::move(bytes)));
        // Spawned on the same executor, so the write and the read below progress together within
        // one run_bounded.
        asio::co_spawn(socket.get_executor(), std::move(writer), asio::detached);
        auto response = co_await read_response(socket, leftover, head);
        co_return response;
      }(c.socket, std::move(bytes), c.buffer, head),
      [&c] { c.socket.close(); });
}

// Leftover buffered bytes mean the peer sent more, so the result is false without reading.
bool HttpClient::closed_by_peer() {
  auto& c = *connection_;
  if (!c.buffer.empty()) return false;
  return run_bounded(
      c.io,
      [](tcp::socket& socket) -> asio::awaitable<bool> {
        char byte;
        const auto [error, size] = co_await socket.async_read_some(
            asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
        (void)size;
        // Only end-of-file or a reset count as closed. A byte arriving gives false. On timeout the
        // socket is closed, and the aborted read also gives false.
        co_return error == asio::error::eof || error == asio::error::connection_reset;
      }(c.socket),
      [&c] { c.socket.close(); });
}

// Each helper opens a fresh connection and drops it after one response.
HttpResponse http_get(std::uint16_t port, std::string target) {
  HttpClient client(port);
  return client.send(HttpRequest(http::verb::get, std::move(target)));
}

HttpResponse post_command(std::uint16_t port, std::string body, std::string content_type) {
  HttpClient client(port);
  HttpRequest request(http::verb::post, "/command");
  request.body = std::move(body);
  if (!content_type.empty()) request.headers.emplace_back("Content-Type", content_type);
  return client.send(request);
}

WsClient::WsClient(std::uint16_t port) : session_(std::make_unique<Session>()) {
  auto& s = *session_;
  run_bounded(
      s.io,
      [](websocket::stream<tcp::socket>& ws, std::uint16_t port) -> asio::awaitable<void> {
        const tcp::endpoint to = loopback(port);
        co_await ws.next_layer().async_connect(to, asio::use_awaitable);
        // The read limit is set before the handshake, so messages up to 128 MiB are accepted.
        ws.read_message_max(128 * 1024 * 1024);
        const std::string host = "127.0.0.1:" + std::to_string(port);
        co_await ws.async_handshake(host, "/ws", asio::use_awaitable);
      }(s.ws, port),
      [&s] { s.ws.next_layer().close(); });
}

// Closes only the TCP socket and sends no close frame, ignoring errors so the destructor cannot
// throw. close() performs the closing handshake.
WsClient::~WsClient() {
  boost::system::error_code ignored;
  session_->ws.next_layer().close(ignored);
}

void WsClient::send_text(std::string text) {
  auto& s = *session_;
  // The opcode applies to later writes, so each send sets its own: text here, binary in
  // send_binary.
  s.ws.text(true);
  run_bounded(
      s.io,
      [](websocket::stream<tcp::socket>& ws, std::string text) -> asio::awaitable<void> {
        co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
      }(s.ws, std::move(text)),
      [&s] { s.ws.next_layer().close(); });
}

void WsClient::send_binary(std::string bytes) {
  auto& s = *session_;
  s.ws.binary(true);
  run_bounded(
      s.io,
      [](websocket::stream<tcp::socket>& ws, std::string bytes) -> asio::awaitable<void> {
        co_await ws.async_write(asio::buffer(bytes), asio::use_awaitable);
      }(s.ws, std::move(bytes)),
      [&s] { s.ws.next_layer().close(); });
}

void WsClient::send_text_frames(const std::vector<std::string_view>& frames) {
  // Turns auto-fragmentation off so each string goes out as exactly one frame. It is turned back
  // on when the scope ends, even if run_bounded throws.
  struct WholeFrames {
    explicit WholeFrames(websocket::stream<tcp::socket>& ws) : ws(ws) { ws.auto_fragment(false); }
    ~WholeFrames() { ws.auto_fragment(true); }
    websocket::stream<tcp::socket>& ws;
  } whole(session_->ws);
  auto& s = *session_;
  s.ws.text(true);
  run_bounded(
      s.io,
      [](websocket::stream<tcp::socket>& ws,
         std::vector<std::string_view> frames) -> asio::awaitable<void> {
        for (std::size_t i = 0; i < frames.size(); ++i) {
          // Only the last frame carries fin. With three strings, frames one and two continue the
          // message and frame three ends it. An empty list writes nothing.
          co_await ws.async_write_some(i + 1 == frames.size(), asio::buffer(frames[i]),
                                       asio::use_awaitable);
        }
      }(s.ws, frames),
      [&s] { s.ws.next_layer().close(); });
}

std::string WsClient::read_text() {
  auto& s = *session_;
  return run_bounded(
      s.io,
      [](websocket::stream<tcp::socket>& ws) -> asio::awaitable<std::string> {
        for (;;) {
          beast::flat_buffer buffer;
          co_await ws.async_read(buffer, asio::use_awaitable);
          // Binary messages are skipped, and reading continues until a text message arrives.
          if (!ws.got_text()) continue;
          const auto data = buffer.cdata();
          co_return std::string(static_cast<const char*>(data.data()), data.size());
        }
      }(s.ws),
      [&s] { s.ws.next_layer().close(); });
}

void WsClient::close() {
  auto& s = *session_;
  run_bounded(
      s.io,
      [](websocket::stream<tcp::socket>& ws) -> asio::awaitable<void> {
        // Sends a normal close code and waits for the peer's close in reply.
        const websocket::close_reason reason(websocket::close_code::normal);
        co_await ws.async_close(reason, asio::use_awaitable);
      }(s.ws),
      [&s] { s.ws.next_layer().close(); });
}

// Retries every 10 ms with a fresh socket. A successful connect or any other error just retries.
// Returns true on the first refusal, and false once the deadline has passed.
bool connection_refused_within(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(loopback(port), error);
    if (error == asio::error::connection_refused) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tessaframe::integration
