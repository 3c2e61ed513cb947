// A sequence of WebSocket messages through the real upgrade and session.
// The input is split at 0xFF bytes into messages; one that starts with 0xFE
// goes as a binary message (no answer expected), the others as text. The
// session answers every text message exactly once and ends when the peer
// closes; a text message that is not valid UTF-8 makes the stream fail the
// connection (close code 1007) instead, so only the texts before it are owed
// an answer.
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "fuzz_support.hpp"
#include "ipc/transport/http_connection.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxMessages = 64;

struct Message {
  bool binary = false;
  std::string data;
};

std::vector<Message> split(std::string_view input) {
  std::vector<Message> messages;
  while (messages.size() < kMaxMessages) {
    const auto end = input.find('\xff');
    std::string_view part = input.substr(0, end);
    Message message;
    if (part.starts_with('\xfe')) {
      message.binary = true;
      part.remove_prefix(1);
    }
    message.data = std::string(part);
    messages.push_back(std::move(message));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return messages;
}

struct Peer {
  explicit Peer(asio::ip::tcp::socket socket) : ws(beast::tcp_stream(std::move(socket))) {}
  websocket::stream<beast::tcp_stream> ws;
  std::size_t answers = 0;
  bool handshake_done = false;
  bool read_failed = false;
};

// Reads one answer per text message, then closes. A lost answer leaves this
// waiting, which the fuzzer reports as a hang.
asio::awaitable<void> read_answers(Peer& peer, std::size_t texts) {
  beast::flat_buffer buffer;
  while (peer.answers < texts) {
    buffer.clear();
    const auto [error, size] = co_await peer.ws.async_read(buffer, kAsTuple);
    (void)size;
    if (error) {
      peer.read_failed = true;
      co_return;
    }
    ++peer.answers;
  }
  const auto [close_error] = co_await peer.ws.async_close(websocket::close_code::normal, kAsTuple);
  (void)close_error;
}

asio::awaitable<void> talk(Peer& peer, std::vector<Message> messages, std::size_t texts) {
  const auto [handshake_error] = co_await peer.ws.async_handshake("127.0.0.1", "/ws", kAsTuple);
  if (handshake_error) co_return;
  peer.handshake_done = true;
  auto reader = read_answers(peer, texts);
  asio::co_spawn(co_await asio::this_coro::executor, std::move(reader), asio::detached);
  for (const Message& message : messages) {
    peer.ws.binary(message.binary);
    const auto [error, size] = co_await peer.ws.async_write(asio::buffer(message.data), kAsTuple);
    (void)size;
    if (error) co_return;
  }
}

void rethrow(std::exception_ptr failure) {
  if (failure) std::rethrow_exception(failure);
}

// Strict UTF-8 as the WebSocket stream checks text: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    std::size_t more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) {
      ++p;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) <= more) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i <= more; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += more + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaframe;
  fuzz::begin_input();
  std::vector<Message> messages = split(fuzz::as_text(data, size));
  // The answers owed: one per text message up to the first that is not
  // valid UTF-8 (the session ends there).
  std::size_t texts = 0;
  for (const Message& message : messages) {
    if (message.binary) continue;
    if (!valid_utf8(message.data)) break;
    ++texts;
  }

  asio::io_context io;
  auto [server_side, client_side] = fuzz::socket_pair(io);
  auto shared = std::make_shared<ipc::transport::HttpServerShared>(fuzz::make_state());
  auto connection = std::make_shared<ipc::transport::HttpConnection>(std::move(server_side),
                                                                     shared, [] {});
  asio::co_spawn(connection->executor(), connection->run(), rethrow);
  Peer peer(std::move(client_side));
  asio::co_spawn(io, talk(peer, std::move(messages), texts), rethrow);
  // Held like the server's table of connections holds it: run() takes its
  // own reference once it starts.
  io.run();
  connection.reset();
  if (!peer.handshake_done) std::abort();
  // A lost or extra answer is a fault, including a session that ends
  // before every owed answer came.
  if (peer.answers != texts) std::abort();
  return 0;
}
