/*
 * Checks that parse_socket_address accepts only a literal IPv4 address or a bracketed IPv6 address
 * followed by a decimal port, and that format_socket_address writes the parsed value back, in
 * compressed form for IPv6. Every refused input reports the same error text.
 */
#include "ipc/transport/listen_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaframe::ipc::transport {
namespace {

TEST(HttpListenAddressTest, LiteralAddressesParseAndFormatBack) {
  struct Case {
    std::string_view text;
    std::string_view formatted;
  };
  // The fully written IPv6 loopback comes back compressed as [::1], a numeric scope after % is
  // kept, and an IPv4-mapped address keeps its dotted tail.
  const Case cases[] = {
      {"127.0.0.1:7331", "127.0.0.1:7331"},
      {"0.0.0.0:9000", "0.0.0.0:9000"},
      {"127.0.0.1:0", "127.0.0.1:0"},
      {"255.255.255.255:65535", "255.255.255.255:65535"},
      {"[::1]:7331", "[::1]:7331"},
      {"[::]:80", "[::]:80"},
      {"[0:0:0:0:0:0:0:1]:7331", "[::1]:7331"},
      {"[fe80::1%2]:7331", "[fe80::1%2]:7331"},
      {"[::ffff:127.0.0.1]:7331", "[::ffff:127.0.0.1]:7331"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = parse_socket_address(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(format_socket_address(*parsed), c.formatted);
  }
}

TEST(HttpListenAddressTest, AnythingButALiteralAddressIsRefused) {
  // Refused: host names, missing, empty, signed, hexadecimal or out-of-range ports, short or
  // zero-padded IPv4, unbracketed IPv6, bracketed IPv4, named or empty scopes, surrounding spaces,
  // and an embedded NUL kept inside the view by its explicit length of 15.
  const std::string_view cases[] = {
      "",
      "localhost:7331",
      "example.com:80",
      "127.0.0.1",
      "127.0.0.1:",
      ":7331",
      " 127.0.0.1:7331",
      "127.0.0.1:7331 ",
      "127.0.0.1:65536",
      "127.0.0.1:+80",
      "127.0.0.1:0x50",
      "127.1:7331",
      "127.000.0.1:7331",
      "256.0.0.1:7331",
      "::1:7331",
      "[::1]",
      "[::1]7331",
      "[::1:7331",
      "[127.0.0.1]:7331",
      "[fe80::1%eth0]:7331",
      "[fe80::1%]:7331",
      std::string_view("127.0.0.1\0:7331", 15),
  };
  for (const auto text : cases) {
    SCOPED_TRACE(std::string(text));
    const auto parsed = parse_socket_address(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "invalid socket address syntax");
  }
}

}  // namespace
}  // namespace tessaframe::ipc::transport
