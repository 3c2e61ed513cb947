// The byte stream under a WebSocket session, with a limit on one frame.
//
// The WebSocket layer bounds whole messages only. This layer sits between it
// and the TCP stream, follows the frame headers as the bytes pass and fails
// the read whose bytes announce a frame above the limit, so the session ends
// with a receive error before that frame's payload is taken in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <boost/asio/associator.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace tessaframe::ipc::transport {

// Follows the frame headers of one direction of a WebSocket connection
// (RFC 6455, 5.2); payload bytes are skipped by count, never looked at. Not
// thread-safe; one watch per connection.
class WsFrameWatch {
 public:
  explicit WsFrameWatch(std::uint64_t frame_limit) : limit_(frame_limit) {}

  // Takes the next `size` bytes of the stream. False once a frame header has
  // announced a payload above the limit, and from then on.
  bool take(const unsigned char* bytes, std::size_t size);

 private:
  std::uint64_t limit_;
  std::uint64_t payload_left_ = 0;
  std::array<unsigned char, 14> header_{};
  std::size_t header_size_ = 0;
  bool over_limit_ = false;
};

// "The WebSocket frame exceeded the locally configured limit", worded like
// the WebSocket layer's own error for a message above its limit.
boost::beast::error_code ws_frame_too_big();

// A completion handler that says it continues the operation that started it
// (asio's continuation hint), so that a completion the socket posts at once
// stays on the posting thread. Everything else is the wrapped handler's.
template <class Handler>
struct ContinuingHandler {
  Handler handler;

  template <class... Args>
  void operator()(Args&&... args) {
    std::move(handler)(std::forward<Args>(args)...);
  }

  friend bool asio_handler_is_continuation(ContinuingHandler*) { return true; }
};

// A TCP stream whose reads fail with ws_frame_too_big() once the bytes read
// announce a frame above `frame_limit`; writes are not inspected. Must not
// move while an operation is pending (the WebSocket stream keeps it in place
// on the heap).
class FrameLimitedStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;

  FrameLimitedStream(boost::beast::tcp_stream next, std::uint64_t frame_limit)
      : next_(std::move(next)), watch_(frame_limit) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  boost::beast::tcp_stream& next_layer() noexcept { return next_; }
  const boost::beast::tcp_stream& next_layer() const noexcept { return next_; }

  template <class MutableBufferSequence, class ReadToken>
  auto async_read_some(const MutableBufferSequence& buffers, ReadToken&& token) {
    return boost::asio::async_compose<ReadToken, void(boost::beast::error_code, std::size_t)>(
        ReadSome<MutableBufferSequence>{*this, buffers}, token, next_);
  }

  // Straight to the socket, the session's next step: a write that the socket
  // takes at once completes on this thread after the current handler instead
  // of waking another worker, which would then queue behind this one for the
  // connection's strand. The TCP stream's own timeout is never armed during a
  // session (the WebSocket layer keeps its own), so nothing is lost by going
  // around it.
  template <class ConstBufferSequence, class WriteToken>
  auto async_write_some(const ConstBufferSequence& buffers, WriteToken&& token) {
    return boost::asio::async_initiate<WriteToken, void(boost::beast::error_code, std::size_t)>(
        [](auto handler, boost::asio::ip::tcp::socket& socket, const ConstBufferSequence& data) {
          socket.async_write_some(data, ContinuingHandler<std::decay_t<decltype(handler)>>{
                                            std::move(handler)});
        },
        token, next_.socket(), buffers);
  }

 private:
  template <class MutableBufferSequence>
  struct ReadSome {
    FrameLimitedStream& stream;
    MutableBufferSequence buffers;
    bool started = false;

    template <class Self>
    void operator()(Self& self, boost::beast::error_code error = {}, std::size_t size = 0) {
      if (!started) {
        started = true;
        // Straight to the socket too, for the same reason as writes: bytes
        // already waiting (a peer with several commands in flight) complete
        // the read on this thread.
        stream.next_.socket().async_read_some(buffers, ContinuingHandler<Self>{std::move(self)});
        return;
      }
      if (!error && !stream.watch(buffers, size)) {
        error = ws_frame_too_big();
        size = 0;
      }
      self.complete(error, size);
    }
  };

  // Feeds the first `size` bytes of `buffers` to the watch.
  template <class MutableBufferSequence>
  bool watch(const MutableBufferSequence& buffers, std::size_t size) {
    bool within = true;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         size > 0 && it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::mutable_buffer part = *it;
      const std::size_t taken = part.size() < size ? part.size() : size;
      within = watch_.take(static_cast<const unsigned char*>(part.data()), taken);
      size -= taken;
    }
    return within;
  }

  boost::beast::tcp_stream next_;
  WsFrameWatch watch_;
};

// Closing a session closes the TCP stream underneath, as for a plain one.
void teardown(boost::beast::role_type role, FrameLimitedStream& stream,
              boost::beast::error_code& error);

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, FrameLimitedStream& stream,
                    TeardownHandler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace tessaframe::ipc::transport

// The wrapped handler's executor, allocator and cancellation slot.
template <template <typename, typename> class Associator, typename Handler,
          typename DefaultCandidate>
struct boost::asio::associator<Associator,
                               tessaframe::ipc::transport::ContinuingHandler<Handler>,
                               DefaultCandidate> : Associator<Handler, DefaultCandidate> {
  static typename Associator<Handler, DefaultCandidate>::type get(
      const tessaframe::ipc::transport::ContinuingHandler<Handler>& h) noexcept {
    return Associator<Handler, DefaultCandidate>::get(h.handler);
  }
  static auto get(const tessaframe::ipc::transport::ContinuingHandler<Handler>& h,
                  const DefaultCandidate& c) noexcept
      -> decltype(Associator<Handler, DefaultCandidate>::get(h.handler, c)) {
    return Associator<Handler, DefaultCandidate>::get(h.handler, c);
  }
};
