// Keeps web pages away from the local endpoint.
//
// The endpoint has no authentication, so two browser tricks must not reach it:
// a page posting commands or opening a WebSocket from its own origin (browsers
// always send Origin on those requests; the device's client never does), and
// DNS rebinding, where a page's own host name resolves to 127.0.0.1 (the Host
// header then carries that name). Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace tessaframe::ipc::transport {

enum class GuardRefusal {
  HostNotAllowed,  // 403 "Host not allowed"
  CrossOrigin,     // 403 "Requests from web pages are not allowed"
};

struct GuardRequest {
  // The Host header's value; nullopt when the request has none (allowed).
  std::optional<std::string_view> host;
  // More than one Host header: ambiguous, so refused like a foreign host.
  bool duplicate_host = false;
  // The authority of an absolute-form request target, which names the host
  // in place of the header: it must be local as well.
  std::optional<std::string_view> target_authority;
  bool has_origin = false;
  // POST /command and the /ws upgrade: the routes that act on the desktop.
  bool origin_sensitive_route = false;
};

// The Host rule comes first for every route, then Origin for the sensitive
// routes. nullopt: the request may go on to its route's own rules.
std::optional<GuardRefusal> check_local_request(const GuardRequest& request);

// An IPv4 literal, a bracketed IPv6 literal or "localhost" (any case), each
// with or without ":port" (1 to 5 digits, at most 65535).
bool is_local_host_header(std::string_view value);

// The plain-text body of the 403 answer.
std::string_view refusal_text(GuardRefusal refusal);

}  // namespace tessaframe::ipc::transport
