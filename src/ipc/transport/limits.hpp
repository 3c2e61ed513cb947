// The endpoint's size limits, in one place: the transports enforce them and
// health reports them.
#pragma once

#include <cstddef>

namespace tessaframe::ipc::transport {

// POST /command bodies larger than this are refused while they are read.
inline constexpr std::size_t kCommandBodyLimit = 2 * 1024 * 1024;
// A larger WebSocket message or frame ends the session with a receive error.
inline constexpr std::size_t kWsMessageLimit = 64 * 1024 * 1024;
inline constexpr std::size_t kWsFrameLimit = 16 * 1024 * 1024;

}  // namespace tessaframe::ipc::transport
