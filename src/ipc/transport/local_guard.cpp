/*
 * Decides whether a request may reach the local endpoint. is_local_host_header accepts a Host or
 * authority value only when it names localhost or an IP literal, optionally with a port, and
 * check_local_request combines that with the duplicate-Host and Origin flags into a refusal.
 */
#include "ipc/transport/local_guard.hpp"

#include <arpa/inet.h>

#include <string>

#include "util/numbers.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::transport {
namespace {

// inet_pton is strict: dotted quads only (no "127.1", no leading zeros) and
// no IPv6 zone suffix.
bool parses_as(int family, std::string_view text) {
  if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) {
    return false;
  }
  // The copy supplies the terminating NUL that inet_pton needs; the earlier NUL check keeps an
  // embedded one from cutting the text short.
  const std::string copy(text);
  unsigned char out[16];
  return ::inet_pton(family, copy.c_str(), out) == 1;
}

}  // namespace

bool is_local_host_header(std::string_view value) {
  std::string_view host = value;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    // After ']' only nothing or ":port" may follow: "[::1]" and "[::1]:7331" pass, "[::1]x" fails.
    if (!rest.empty() && !(rest.front() == ':' && util::parse_port(rest.substr(1)))) return false;
    return parses_as(AF_INET6, host.substr(1, close - 1));
  }
  // An unbracketed "::1" splits at its last colon into host ":" and port "1", and ":" is neither
  // localhost nor IPv4, so it is refused.
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!util::parse_port(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  return util::ascii_lower(host) == "localhost" || parses_as(AF_INET, host);
}

std::optional<GuardRefusal> check_local_request(const GuardRequest& request) {
  // Host checks run before the Origin check, so a foreign host on a sensitive route is reported as
  // HostNotAllowed.
  if (request.duplicate_host) return GuardRefusal::HostNotAllowed;
  if (request.host && !is_local_host_header(*request.host)) return GuardRefusal::HostNotAllowed;
  if (request.target_authority && !is_local_host_header(*request.target_authority)) {
    return GuardRefusal::HostNotAllowed;
  }
  if (request.origin_sensitive_route && request.has_origin) return GuardRefusal::CrossOrigin;
  return std::nullopt;
}

std::string_view refusal_text(GuardRefusal refusal) {
  switch (refusal) {
    case GuardRefusal::HostNotAllowed:
      return "Host not allowed";
    case GuardRefusal::CrossOrigin:
      return "Requests from web pages are not allowed";
  }
  // Reached only for a value outside the two enumerators.
  return "Forbidden";
}

}  // namespace tessaframe::ipc::transport
