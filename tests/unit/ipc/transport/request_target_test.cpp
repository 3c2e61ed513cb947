/*
 * Tests split_request_target, which splits an HTTP request target into an optional authority and a
 * path without its query. Origin-form targets give no authority; absolute http or https targets,
 * with the scheme in any case, give their authority and "/" when no path is written. Anything else
 * comes back whole as the path.
 */
#include "ipc/transport/request_target.hpp"

#include <gtest/gtest.h>

namespace tessaframe::ipc::transport {
namespace {

TEST(RequestTargetTest, OriginAndAbsoluteFormsGiveTheSamePath) {
  constexpr std::optional<std::string_view> kNone;
  struct Case {
    std::string_view target;
    RequestTarget expected;
  };
  const Case cases[] = {
      {"/health", {kNone, "/health"}},
      {"/health?x=1", {kNone, "/health"}},
      {"http://127.0.0.1:7331/health", {"127.0.0.1:7331", "/health"}},
      {"HTTP://localhost/command?debug", {"localhost", "/command"}},
      {"https://[::1]:7331/ws", {"[::1]:7331", "/ws"}},
      {"http://127.0.0.1:7331", {"127.0.0.1:7331", "/"}},
      {"http://127.0.0.1:7331?x=/health", {"127.0.0.1:7331", "/"}},
      {"http://evil.example/health", {"evil.example", "/health"}},
      // Neither form: routed as written, which matches no route.
      {"*", {kNone, "*"}},
      {"127.0.0.1:7331", {kNone, "127.0.0.1:7331"}},
      {"ftp://127.0.0.1/health", {kNone, "ftp://127.0.0.1/health"}},
      {"http:/health", {kNone, "http:/health"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(split_request_target(c.target), c.expected);
  }
}

}  // namespace
}  // namespace tessaframe::ipc::transport
