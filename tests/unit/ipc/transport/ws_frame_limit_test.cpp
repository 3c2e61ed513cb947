#include "ipc/transport/ws_frame_limit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

namespace tessaframe::ipc::transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

// A connected pair on the loopback: `stream` (under test, on the context's own
// executor) and `peer`.
struct Pair {
  asio::io_context io;
  tcp::socket peer{io};
  std::optional<FrameLimitedStream> stream;

  Pair() {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    peer.connect(acceptor.local_endpoint());
    stream.emplace(beast::tcp_stream(acceptor.accept()), 1024);
  }
};

// The stream goes to the socket itself: a session's completions must still run
// where its handler says (the connection's strand), not on the socket's
// executor, and its cancellation must still reach the socket.
TEST(FrameLimitedStreamTest, CompletionsKeepTheHandlersExecutorAndCancellation) {
  Pair pair;
  auto strand = asio::make_strand(pair.io);

  std::optional<bool> wrote_on_strand;
  const std::string text = "\x81\x02hi";  // a small unmasked text frame
  pair.stream->async_write_some(
      asio::buffer(text),
      asio::bind_executor(strand, [&](beast::error_code error, std::size_t size) {
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(size, text.size());
        wrote_on_strand = strand.running_in_this_thread();
      }));
  pair.io.run();
  pair.io.restart();
  EXPECT_EQ(wrote_on_strand, true);

  std::array<char, 16> bytes{};
  asio::write(pair.peer, asio::buffer(text));
  std::optional<bool> read_on_strand;
  pair.stream->async_read_some(
      asio::buffer(bytes),
      asio::bind_executor(strand, [&](beast::error_code error, std::size_t size) {
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(std::string(bytes.data(), size), text);
        read_on_strand = strand.running_in_this_thread();
      }));
  pair.io.run();
  pair.io.restart();
  EXPECT_EQ(read_on_strand, true);

  // Nothing to read: only the cancellation ends the read.
  asio::cancellation_signal cancel;
  std::optional<beast::error_code> cancelled;
  pair.stream->async_read_some(
      asio::buffer(bytes),
      asio::bind_cancellation_slot(cancel.slot(),
                                   [&](beast::error_code error, std::size_t) { cancelled = error; }));
  pair.io.poll();
  EXPECT_FALSE(cancelled.has_value());
  // A read the signal reaches is aborted at once: only the ready completion
  // is run, so that a read it misses fails the test instead of waiting.
  cancel.emit(asio::cancellation_type::terminal);
  pair.io.poll();
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(*cancelled, asio::error::operation_aborted);
}

}  // namespace
}  // namespace tessaframe::ipc::transport
