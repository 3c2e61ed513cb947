#include "ipc/transport/listen_address.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <optional>

#include "util/numbers.hpp"

namespace tessaframe::ipc::transport {
namespace {

constexpr std::string_view kSyntaxError = "invalid socket address syntax";

}  // namespace

std::expected<boost::asio::ip::tcp::endpoint, std::string> parse_socket_address(
    std::string_view text) {
  namespace ip = boost::asio::ip;
  const auto fail = [] { return std::unexpected(std::string(kSyntaxError)); };
  // inet_pton reads C strings: an embedded NUL would cut the text short.
  if (text.size() > 128 || text.find('\0') != std::string_view::npos) return fail();

  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return fail();
    }
    const auto port = util::parse_port(text.substr(close + 2));
    if (!port) return fail();
    std::string host(text.substr(1, close - 1));
    // A numeric zone ("%2") is accepted, as the link-local form needs it;
    // interface names would need a lookup.
    unsigned long scope = 0;
    if (const auto percent = host.find('%'); percent != std::string::npos) {
      const std::string_view zone = std::string_view(host).substr(percent + 1);
      if (zone.empty() || zone.size() > 10 ||
          zone.find_first_not_of("0123456789") != std::string_view::npos) {
        return fail();
      }
      scope = std::stoul(std::string(zone));
      if (scope > 0xFFFFFFFFul) return fail();
      host.resize(percent);
    }
    std::array<unsigned char, 16> bytes{};
    if (::inet_pton(AF_INET6, host.c_str(), bytes.data()) != 1) return fail();
    return ip::tcp::endpoint(ip::address_v6(bytes, static_cast<ip::scope_id_type>(scope)), *port);
  }

  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return fail();
  const auto port = util::parse_port(text.substr(colon + 1));
  if (!port) return fail();
  // inet_pton takes dotted quads only: no "127.1", no octal-looking "010".
  const std::string host(text.substr(0, colon));
  std::array<unsigned char, 4> bytes{};
  if (::inet_pton(AF_INET, host.c_str(), bytes.data()) != 1) return fail();
  return ip::tcp::endpoint(ip::address_v4(bytes), *port);
}

std::string format_socket_address(const boost::asio::ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string port = std::to_string(endpoint.port());
  if (!address.is_v6()) return address.to_string() + ":" + port;
  // The zone stays a number, as it was written; the library would print an
  // interface name instead.
  auto v6 = address.to_v6();
  const auto scope = v6.scope_id();
  v6.scope_id(0);
  std::string text = "[" + v6.to_string();
  if (scope != 0) text += "%" + std::to_string(scope);
  return text + "]:" + port;
}

}  // namespace tessaframe::ipc::transport
