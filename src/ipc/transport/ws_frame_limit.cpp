/*
 * Implements the frame-header watch that FrameLimitedStream feeds each read's bytes, plus its
 * error code and teardown. take alternates between collecting header bytes and skipping payload by
 * count. Its state survives across calls, so a header or payload split over several reads is
 * followed correctly.
 */
#include "ipc/transport/ws_frame_limit.hpp"

#include <string>

#include <boost/system/error_category.hpp>

namespace tessaframe::ipc::transport {
namespace {

class FrameErrorCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "tessaframe.websocket.frame"; }
  std::string message(int) const override {
    return "The WebSocket frame exceeded the locally configured limit";
  }
};

// Header length from its first two bytes: the 7-bit length may be followed
// by a 16- or 64-bit one, and a masked frame carries a 4-byte key.
std::size_t header_length(unsigned char second) {
  const unsigned length7 = second & 0x7fu;
  std::size_t size = 2;
  if (length7 == 126) size += 2;
  if (length7 == 127) size += 8;
  if ((second & 0x80u) != 0) size += 4;
  return size;
}

std::uint64_t payload_length(const std::array<unsigned char, 14>& header) {
  const unsigned length7 = header[1] & 0x7fu;
  if (length7 < 126) return length7;
  const std::size_t bytes = length7 == 126 ? 2 : 8;
  std::uint64_t length = 0;
  // The extended length is big-endian from byte 2; the masking key after it is never read.
  for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | header[2 + i];
  return length;
}

}  // namespace

bool WsFrameWatch::take(const unsigned char* bytes, std::size_t size) {
  while (size > 0 && !over_limit_) {
    if (payload_left_ > 0) {
      const std::size_t skipped = payload_left_ < size ? static_cast<std::size_t>(payload_left_) : size;
      payload_left_ -= skipped;
      bytes += skipped;
      size -= skipped;
      continue;
    }
    header_[header_size_++] = *bytes++;
    --size;
    // The full header length is known only once byte 1 has arrived, so bytes are collected until
    // that many are held.
    if (header_size_ < 2 || header_size_ < header_length(header_[1])) continue;
    payload_left_ = payload_length(header_);
    header_size_ = 0;
    // Once set, the loop stops, and later calls return false without consuming anything.
    over_limit_ = payload_left_ > limit_;
  }
  return !over_limit_;
}

boost::beast::error_code ws_frame_too_big() {
  static const FrameErrorCategory category;
  // The category's message ignores the value, so every code from it reads the same.
  return {1, category};
}

void teardown(boost::beast::role_type role, FrameLimitedStream& stream,
              boost::beast::error_code& error) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), error);
}

}  // namespace tessaframe::ipc::transport
