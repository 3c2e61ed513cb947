// The parts of an HTTP request target that routing and the local guard use.
// Pure; thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace tessaframe::ipc::transport {

struct RequestTarget {
  // The authority of an absolute-form target ("http://127.0.0.1:7331/health"
  // gives "127.0.0.1:7331"); nullopt for every other form.
  std::optional<std::string_view> authority;
  // The path without the query: "/" for an absolute-form target without one;
  // anything that is neither origin nor absolute form is returned as it is
  // (and routes nowhere).
  std::string_view path;

  bool operator==(const RequestTarget&) const = default;
};

// HTTP/1.1 servers must accept the absolute form that proxies send, and route
// it like the origin form of the same path. The views point into `target`.
RequestTarget split_request_target(std::string_view target);

}  // namespace tessaframe::ipc::transport
