/*
 * Tests the two checks that keep the local server to local requests. is_local_host_header decides
 * whether a Host value is a literal address or localhost. check_local_request combines the Host
 * header, a duplicate-Host flag, an absolute-form target authority and the presence of an Origin
 * into one refusal or none. Host problems are reported ahead of Origin ones, and Origin counts
 * only on routes marked sensitive.
 */
#include "ipc/transport/local_guard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaframe::ipc::transport {
namespace {

TEST(LocalGuardTest, HostHeaderValues) {
  struct Case {
    std::string_view host;
    bool allowed;
  };
  // Any well-formed literal IP passes, not only loopback; the only name allowed is localhost in
  // any letter case, with nothing before or after it except an optional decimal port up to 65535,
  // and IPv6 must be bracketed.
  const Case cases[] = {
      {"127.0.0.1:7331", true},
      {"127.0.0.1", true},
      {"0.0.0.0:9000", true},
      {"192.168.1.20:7331", true},
      {"localhost", true},
      {"localhost:7331", true},
      {"LocalHost:80", true},
      {"[::1]:7331", true},
      {"[::1]", true},
      {"[2001:db8::7]:65535", true},
      // Names a page could make resolve to the loopback address.
      {"evil.example", false},
      {"evil.example:7331", false},
      {"localhost.evil.example", false},
      {"evil.localhost", false},
      {"localhost.", false},
      {"127.0.0.1.nip.io:7331", false},
      // Malformed literals and ports.
      {"", false},
      {":7331", false},
      {"127.1:7331", false},
      {"127.000.0.1", false},
      {"256.0.0.1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:123456", false},
      {"127.0.0.1:-1", false},
      {"localhost:http", false},
      {"::1", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[::1]:", false},
      {"[127.0.0.1]", false},
      {"[fe80::1%25eth0]:7331", false},
      {"local\u0131host", false},
      {std::string_view("127.0.0.1\0.evil.example", 22), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host));
    EXPECT_EQ(is_local_host_header(c.host), c.allowed);
  }
}

TEST(LocalGuardTest, HostIsCheckedBeforeOriginAndOriginOnlyOnSensitiveRoutes) {
  // An empty optional stands for an absent header, and the same constant stands for an absent
  // target authority.
  constexpr std::optional<std::string_view> kNoHost;
  constexpr std::optional<std::string_view> kLocal = "127.0.0.1:7331";
  constexpr std::optional<std::string_view> kForeign = "evil.example:7331";
  struct Case {
    const char* name;
    std::optional<std::string_view> host;
    bool duplicate_host;
    bool has_origin;
    bool sensitive;
    std::optional<GuardRefusal> expected;
    std::optional<std::string_view> authority;
  };
  // A missing Host is accepted, any Origin on a sensitive route is refused even without Host, a
  // foreign or duplicated Host is refused on every route ahead of Origin, and a target authority
  // is judged like a Host, so a foreign one is refused even when the Host header is local or
  // missing.
  const Case cases[] = {
      {"no headers at all", kNoHost, false, false, false, std::nullopt, kNoHost},
      {"local host, no origin", kLocal, false, false, true, std::nullopt, kNoHost},
      {"missing host is allowed", kNoHost, false, false, true, std::nullopt, kNoHost},
      {"origin on a sensitive route", kLocal, false, true, true, GuardRefusal::CrossOrigin, kNoHost},
      {"origin without host", kNoHost, false, true, true, GuardRefusal::CrossOrigin, kNoHost},
      {"origin on another route is fine", kLocal, false, true, false, std::nullopt, kNoHost},
      {"foreign host on any route", kForeign, false, false, false, GuardRefusal::HostNotAllowed, kNoHost},
      {"foreign host wins over origin", kForeign, false, true, true, GuardRefusal::HostNotAllowed, kNoHost},
      {"two host headers", kLocal, true, false, false, GuardRefusal::HostNotAllowed, kNoHost},
      // An absolute-form target names the host itself.
      {"local target authority", kLocal, false, false, true, std::nullopt, kLocal},
      {"foreign target authority", kLocal, false, false, false, GuardRefusal::HostNotAllowed,
       kForeign},
      {"foreign target authority without host", kNoHost, false, false, false,
       GuardRefusal::HostNotAllowed, kForeign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GuardRequest request{.host = c.host,
                               .duplicate_host = c.duplicate_host,
                               .target_authority = c.authority,
                               .has_origin = c.has_origin,
                               .origin_sensitive_route = c.sensitive};
    // nullopt means the request passes; otherwise the single refusal that decides it.
    EXPECT_EQ(check_local_request(request), c.expected);
  }
}

}  // namespace
}  // namespace tessaframe::ipc::transport
