// Shared pieces of the fuzz targets: quiet but fully formatted logging, the
// server's state on a simulated desktop with a virtual clock, and an
// in-process byte stream that the real connection code can own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ipc/commands/app_state.hpp"

namespace tessaframe::fuzz {

// Every log event is formatted (the formatter is part of what the inputs
// reach) into a buffer that each input clears, instead of standard error.
void begin_input();

// A fresh demo scene on a virtual clock (settle pauses cost nothing) and
// fresh storage, so that no input sees what an earlier one left behind.
ipc::commands::AppState make_state();

// Two connected stream sockets (an AF_UNIX pair) wrapped as TCP sockets: the
// connection code only reads, writes, shuts down and closes, which a socket
// pair does like a loopback connection, without ports or TIME_WAIT.
std::pair<boost::asio::ip::tcp::socket, boost::asio::ip::tcp::socket> socket_pair(
    boost::asio::io_context& io);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tessaframe::fuzz
