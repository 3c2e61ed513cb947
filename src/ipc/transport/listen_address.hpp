// The listening address: a literal socket address, never a host name.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

namespace tessaframe::ipc::transport {

inline constexpr std::string_view kDefaultListenAddress = "127.0.0.1:7331";

// "a.b.c.d:port" or "[ipv6]:port", exactly as written: no white space, no
// name lookup, decimal port 0..65535. The error is the parser's text.
std::expected<boost::asio::ip::tcp::endpoint, std::string> parse_socket_address(
    std::string_view text);

// "127.0.0.1:7331", "[::1]:7331".
std::string format_socket_address(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace tessaframe::ipc::transport
