// What the two units of HttpConnection share: the reading side
// (http_connection.cpp: requests, routing, the WebSocket upgrade) and the
// answering side (http_connection_replies.cpp: command bodies and replies).
// Beast's reads and writes, instantiated for coroutines, made one unit the
// slowest of the build; in two, they compile side by side.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>

#include "ipc/transport/http_connection.hpp"
#include "ipc/transport/http_handlers.hpp"
#include "log/log.hpp"

namespace tessaframe::ipc::transport {
namespace http_detail {

inline constexpr auto kAsTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// An unread request body is drained for a moment before the socket closes,
// so that the peer reads our answer instead of a connection reset.
inline constexpr auto kLingerTime = std::chrono::seconds(2);
inline constexpr std::size_t kLingerMaxBytes = 4 * 1024 * 1024;
// A peer that stops sending a body or stops reading our reply is dropped after
// this, so that it cannot hold a graceful stop for ever. Waiting for the next
// request has no limit: a stop ends idle connections itself.
inline constexpr auto kTransferTimeout = std::chrono::seconds(30);

inline std::string version_text(unsigned version) {
  return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

}  // namespace http_detail

struct HttpConnection::Reply {
  explicit Reply(HttpReply reply, std::string_view allow = {})
      : reply(std::move(reply)), allow(allow) {}
  HttpReply reply;
  std::string_view allow;  // the Allow header of a 405
};

struct HttpConnection::Facts {
  unsigned version = 11;
  bool keep_alive = true;
  bool head = false;
};

// The request-tracing layer: one debug span per request with its method, uri
// and version; "started" on arrival, "finished" with latency and status when
// the response has left, and an error event for 5xx answers.
class HttpConnection::Trace {
 public:
  // The filter is asked once per request: with tracing off (the default) a
  // request costs one clock read here and nothing is formatted.
  explicit Trace(const boost::beast::http::request_header<>& request)
      : start_(std::chrono::steady_clock::now()),
        debug_(log::enabled(log::Level::Debug, log::kRequestTraceTarget)) {
    if (!debug_) return;
    const std::string version = http_detail::version_text(request.version());
    span_ = log::Span(log::Level::Debug, log::kRequestTraceTarget, "request",
                      {{"method", std::string_view(request.method_string())},
                       {"uri", std::string_view(request.target())},
                       {"version", std::string_view(version)}});
    TF_LOG_IN(span_, log::Level::Debug, log::kRequestTraceTarget, "started processing request");
  }

  void finished(unsigned status) {
    const bool failed =
        status >= 500 && log::enabled(log::Level::Error, log::kRequestTraceTarget);
    if (!debug_ && !failed) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    const std::string latency = std::to_string(elapsed.count()) + " ms";
    TF_LOG_IN(span_, log::Level::Debug, log::kRequestTraceTarget, "finished processing request",
              {"latency", latency}, {"status", status});
    if (failed) {
      const std::string classification =
          "Status code: " + std::to_string(status) + " " +
          std::string(boost::beast::http::obsolete_reason(
              static_cast<boost::beast::http::status>(status)));
      TF_LOG_IN(span_, log::Level::Error, log::kRequestTraceTarget, "response failed",
                {"classification", classification}, {"latency", latency});
    }
  }

 private:
  log::Span span_;
  std::chrono::steady_clock::time_point start_;
  bool debug_;
};

}  // namespace tessaframe::ipc::transport
