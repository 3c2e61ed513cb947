// Small HTTP and WebSocket clients for the integration tests, on Beast.
// Every operation is bounded by a deadline: when it passes, the socket is
// closed and the call throws, so a silent server fails the test instead of
// hanging it. Errors are thrown as std::system_error.
//
// Asio and Beast stay in test_client.cpp: every integration test includes
// this header, and the WebSocket stream alone doubles a test's compile time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>  // Boost's string_view, under verb.hpp, streams without including it
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/verb.hpp>

namespace tessaframe::integration {

struct HttpResponse {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-cased
  bool keep_alive = false;

  std::string header(const std::string& lower_case_name) const;
};

struct HttpRequest {
  HttpRequest(boost::beast::http::verb method, std::string target)
      : method(method), target(std::move(target)) {}
  HttpRequest&& header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  HttpRequest&& with_body(std::string text) && {
    body = std::move(text);
    return std::move(*this);
  }
  HttpRequest&& without_host() && {
    default_host = false;
    return std::move(*this);
  }

  boost::beast::http::verb method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Adds "Host: 127.0.0.1:<port>" like any client would.
  bool default_host = true;
};

// One TCP connection; requests on it use keep-alive.
class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse send(const HttpRequest& request);
  // Writes `bytes` verbatim (while reading) and reads one response; set
  // `head` when the bytes are a HEAD request, whose answer has no body.
  HttpResponse send_raw(std::string bytes, bool head = false);
  // Whether the server has closed the connection: a read ends in EOF or reset.
  bool closed_by_peer();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// Convenience: one request on a fresh connection.
HttpResponse http_get(std::uint16_t port, std::string target);
HttpResponse post_command(std::uint16_t port, std::string body,
                          std::string content_type = "application/json");

class WsClient {
 public:
  // Connects and performs the opening handshake on /ws.
  explicit WsClient(std::uint16_t port);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  void send_text(std::string text);
  void send_binary(std::string bytes);
  // One text message sent as exactly these frames, each as it stands (the
  // client otherwise cuts a message into frames of its own size).
  void send_text_frames(const std::vector<std::string_view>& frames);
  // The next text message; throws when none comes in time.
  std::string read_text();
  void close();

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

// Whether connecting to 127.0.0.1:port is refused, trying again until `limit`
// has passed. On a loaded machine the port can accept for a moment after the
// helper closed it: a child the helper is just starting (the update check's
// curl) holds a copy of the listening socket until its exec closes it.
bool connection_refused_within(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace tessaframe::integration
