// The HTTP side of the endpoint, over real sockets against the real binary.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <nlohmann/json.hpp>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// The server's request body limit, 2 × 1024 × 1024 = 2,097,152 bytes; BodyLimitIsTwoMebibytes
// sends exactly this many bytes and then one more.
constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;
// Expected on each plain-text refusal checked below: the 4xx command answers and the 403 answers.
constexpr const char* kPlainText = "text/plain; charset=utf-8";

class HttpRoutesTest : public ::testing::Test {
 protected:
  // One helper process serves the whole suite. release() hands ownership to the raw static
  // pointer, and TearDownTestSuite deletes it, which ends the process. If start-up fails, the
  // pointer stays null.
  static void SetUpTestSuite() { helper_ = HelperProcess::start_serving().release(); }
  static void TearDownTestSuite() {
    delete helper_;
    helper_ = nullptr;
  }
  // Asserting here stops each test before port() could dereference a null helper after a failed
  // start.
  void SetUp() override { ASSERT_NE(helper_, nullptr); }
  static std::uint16_t port() { return helper_->port(); }

  static HelperProcess* helper_;
};
HelperProcess* HttpRoutesTest::helper_ = nullptr;

// Replies are written at once while the socket takes them and through the
// timed asynchronous write once its send buffer is full: megabytes of
// pipelined answers cross that boundary many times and must all arrive whole.
TEST_F(HttpRoutesTest, PipelinedRequestsAreAllAnsweredWhenTheSendBufferFills) {
  // From the existing estimate, 4.7 MB over 20,000 replies is about 235 bytes per reply, far more
  // than a send buffer holds.
  constexpr int kRequests = 20000;  // about 4.7 MB of replies
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
  // SO_RCVTIMEO makes read_some fail after 20 s without data. The loop then breaks and the counts
  // fall short instead of the test hanging.
  const timeval limit{.tv_sec = 20, .tv_usec = 0};  // a stalled server fails the test
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string requests;
  for (int i = 0; i < kRequests; ++i) {
    // All requests go into one buffer and one write, so the server sees them pipelined on a single
    // connection.
    requests += "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n";
  }
  // Written from another thread: the server stops reading while we do not.
  std::thread writer([&] {
    // Write errors are ignored: a write that stops early shows up as missing answers in the counts
    // below.
    boost::system::error_code ignored;
    boost::asio::write(socket, boost::asio::buffer(requests), ignored);
  });
  std::string received;
  std::size_t answers = 0;
  std::size_t counted_up_to = 0;
  std::array<char, 64 * 1024> chunk;
  // Ends once every answer is counted, or when a read fails, either by the timeout above or
  // because the peer closed.
  while (answers < kRequests) {
    boost::system::error_code error;
    const std::size_t size = socket.read_some(boost::asio::buffer(chunk), error);
    if (error) break;
    received.append(chunk.data(), size);
    // Each health body ends in this marker, so each match is one answer. The search resumes at
    // counted_up_to (match position + 1), so no marker is counted twice. A marker split across two
    // reads is found once its rest is appended, e.g. a match at 300 moves the next search to 301.
    for (std::size_t at; (at = received.find("\"error\":null}", counted_up_to)) != std::string::npos;) {
      ++answers;
      counted_up_to = at + 1;
    }
  }
  // Joined before asserting, because the writer thread still uses `socket` and `requests` by
  // reference.
  writer.join();
  EXPECT_EQ(answers, static_cast<std::size_t>(kRequests));
  std::size_t statuses = 0;
  // Status lines are counted on their own, so a body that arrives under a wrong or missing status
  // line is still caught. ++at steps past each match.
  for (std::size_t at = 0; (at = received.find("HTTP/1.1 200 OK\r\n", at)) != std::string::npos; ++at) {
    ++statuses;
  }
  EXPECT_EQ(statuses, static_cast<std::size_t>(kRequests));
}

TEST_F(HttpRoutesTest, HealthOnOneKeepAliveConnectionWithHead) {
  // One client for every request, so each answer after the first also proves that the keep-alive
  // connection was reused correctly.
  HttpClient client(port());
  for (int round = 0; round < 2; ++round) {
    const auto response = client.send(HttpRequest(http::verb::get, "/health"));
    ASSERT_EQ(response.status, 200u);
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_TRUE(response.keep_alive);
    const auto body = json::parse(response.body);
    // The GET carries no request id, so the envelope's request_id is null.
    EXPECT_TRUE(body["request_id"].is_null());
    EXPECT_EQ(body["status"], "ok");
    EXPECT_TRUE(body["error"].is_null());
    EXPECT_EQ(body["data"]["status"], "healthy");
    EXPECT_EQ(body["data"]["service"], "tessaframe");
  }
  // HEAD answers the GET headers without a body; a stray body would break
  // the next response on this connection.
  const auto head = client.send(HttpRequest(http::verb::head, "/health"));
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("content-type"), "application/json");
  // HEAD reports the length the GET body would have, so the length is non-zero while no body
  // follows.
  EXPECT_NE(head.header("content-length"), "0");
  EXPECT_EQ(head.body, "");
  // A GET after the HEAD proves the connection's framing is still intact.
  EXPECT_EQ(client.send(HttpRequest(http::verb::get, "/health")).status, 200u);
}

TEST_F(HttpRoutesTest, UnknownPathsAndWrongMethods) {
  struct Case {
    http::verb method;
    const char* target;
    unsigned status;
    const char* allow;
  };
  // Routing matches the path exactly: a trailing slash or other capitals give 404, and a query
  // string is ignored. A 405 lists the path's accepted methods in Allow; the rows expecting no
  // Allow use an empty string.
  const Case cases[] = {
      {http::verb::get, "/nothing", 404, ""},
      {http::verb::post, "/nothing", 404, ""},
      {http::verb::get, "/health/", 404, ""},
      {http::verb::get, "/Health", 404, ""},
      {http::verb::get, "/health?probe=1", 200, ""},
      {http::verb::post, "/health", 405, "GET,HEAD"},
      {http::verb::delete_, "/health", 405, "GET,HEAD"},
      {http::verb::get, "/command", 405, "POST"},
      {http::verb::head, "/command", 405, "POST"},
      {http::verb::put, "/ws", 405, "GET,HEAD"},
      // The absolute form routes on its path.
      {http::verb::get, "http://127.0.0.1/health", 200, ""},
      {http::verb::get, "http://localhost/health?probe=1", 200, ""},
      {http::verb::post, "http://127.0.0.1/health", 405, "GET,HEAD"},
      {http::verb::get, "http://127.0.0.1/nothing", 404, ""},
  };
  HttpClient client(port());
  for (const auto& c : cases) {
    // One connection runs every case, so the trace labels each failure with its method and target.
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + c.target);
    const auto response = client.send(HttpRequest(c.method, c.target));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("allow"), c.allow);
    // Only refusals must have an empty body; a 200 here is a health reply with a JSON body.
    if (c.status != 200) {
      EXPECT_EQ(response.body, "");
    }
  }
}

TEST_F(HttpRoutesTest, CommandContentTypeAndBodyRules) {
  // A valid health command, reused by the content-type rows so that only the header differs; its
  // request_id "h" is checked on success.
  const std::string health = R"({"schema_version":"1.0","command":"health","request_id":"h"})";
  struct Case {
    const char* name;
    std::string content_type;  // empty: no header
    std::string body;
    unsigned status;
    std::string text;  // exact plain-text body, or its start when `prefix`
    bool prefix;
  };
  // Exact body of every 415 row.
  const std::string unsupported = "Expected request with `Content-Type: application/json`";
  // Prefix for 400 rows: the body is not JSON at all.
  const std::string syntax = "Failed to parse the request body as JSON: ";
  // Prefix for 422 rows: the body is JSON but not a valid command.
  const std::string data = "Failed to deserialize the JSON body into the target type: ";
  // Media types match without regard to case or parameters, and a +json suffix counts as JSON,
  // while lookalikes get 415. Unparsable bodies get 400, including empty ones and bodies with
  // trailing text. Parsable bodies of the wrong shape get 422.
  const Case cases[] = {
      {"no content type", "", health, 415, unsupported, false},
      {"text/plain", "text/plain", health, 415, unsupported, false},
      {"json lookalike", "application/jsonp", health, 415, unsupported, false},
      {"json in another type", "text/json", health, 415, unsupported, false},
      {"charset parameter", "application/json; charset=utf-8", health, 200, "", false},
      {"upper case", "Application/JSON", health, 200, "", false},
      {"suffix", "application/vnd.device+json", health, 200, "", false},
      {"not json", "application/json", "{not json", 400, syntax, true},
      {"empty body", "application/json", "", 400, syntax, true},
      {"trailing text", "application/json", health + " x", 400, syntax, true},
      {"unknown command", "application/json", R"({"schema_version":"1.0","command":"bogus"})", 422,
       data + "command: unknown variant", true},
      {"missing member at the root", "application/json", R"({"command":"health"})", 422,
       data + "missing field `schema_version`", true},
      {"payload of the wrong shape", "application/json",
       R"({"schema_version":"1.0","command":"focus","payload":{"window_id":"x"}})", 422,
       data + "payload: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty content_type sends no Content-Type header at all, as the Case field notes.
    const auto response = post_command(port(), c.body, c.content_type);
    EXPECT_EQ(response.status, c.status) << response.body;
    if (c.status == 200) {
      EXPECT_EQ(response.header("content-type"), "application/json");
      EXPECT_EQ(json::parse(response.body)["request_id"], "h");
      continue;
    }
    EXPECT_EQ(response.header("content-type"), kPlainText);
    if (c.prefix) {
      EXPECT_TRUE(response.body.starts_with(c.text)) << response.body;
      // Prefix rows also require the parser's own detail after the fixed text.
      EXPECT_GT(response.body.size(), c.text.size()) << "the reader's text is missing";
    } else {
      EXPECT_EQ(response.body, c.text);
    }
  }
}

TEST_F(HttpRoutesTest, DispatcherErrorsAreEnvelopesWithStatus200) {
  // Schema version 2.0 gets past HTTP decoding; the dispatcher rejects it inside an error envelope
  // that still travels with status 200.
  const auto response =
      post_command(port(), R"({"schema_version":"2.0","command":"health","request_id":"r-2"})");
  ASSERT_EQ(response.status, 200u);
  const auto body = json::parse(response.body);
  EXPECT_EQ(body["request_id"], "r-2");
  EXPECT_EQ(body["status"], "error");
  EXPECT_EQ(body["error"]["code"], "unsupported_schema");
  EXPECT_TRUE(body["data"].is_null());
}

TEST_F(HttpRoutesTest, BodyLimitIsTwoMebibytes) {
  const std::string envelope = R"({"schema_version":"1.0","command":"health","request_id":"big"})";
  std::string at_limit = envelope;
  // Spaces pad the envelope to exactly 2,097,152 bytes. Trailing white space keeps it one JSON
  // value, so it must be accepted.
  at_limit.resize(kBodyLimit, ' ');  // trailing white space is still one JSON value
  const auto accepted = post_command(port(), at_limit);
  EXPECT_EQ(accepted.status, 200u);

  const std::string too_large_text = "Failed to buffer the request body: length limit exceeded";
  // 2,097,153 bytes, one over the limit.
  std::string over_limit = at_limit + " ";
  const auto refused = post_command(port(), over_limit);
  EXPECT_EQ(refused.status, 413u);
  EXPECT_EQ(refused.body, too_large_text);
  EXPECT_EQ(refused.header("content-type"), kPlainText);

  // Without a declared length the limit applies while the chunks come in.
  std::string chunked =
      "POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  // 64 × 1024 = 65,536 bytes = 0x10000, hence the "10000" hex size line on each chunk.
  const std::string chunk(64 * 1024, ' ');
  // `sent` takes the values 0, 65,536, …, 2,097,152, which is 33 chunks or 2,162,688 bytes: one
  // chunk past the limit, with no Content-Length for the server to check up front.
  for (std::size_t sent = 0; sent <= kBodyLimit; sent += chunk.size()) {
    chunked += "10000\r\n" + chunk + "\r\n";
  }
  chunked += "0\r\n\r\n";
  HttpClient client(port());
  const auto chunked_refused = client.send_raw(chunked);
  EXPECT_EQ(chunked_refused.status, 413u);
  EXPECT_EQ(chunked_refused.body, too_large_text);
}

TEST_F(HttpRoutesTest, ExpectContinueGetsAnInterimAnswerBeforeTheBody) {
  const std::string body = R"({"schema_version":"1.0","command":"health","request_id":"c"})";
  HttpClient client(port());
  // Only the headers are sent. The server must answer 100 before any body arrives, and the same
  // connection then carries the body.
  const auto interim = client.send_raw(
      "POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(interim.status, 100u);
  const auto final_answer = client.send_raw(body);
  EXPECT_EQ(final_answer.status, 200u);
  EXPECT_EQ(json::parse(final_answer.body)["request_id"], "c");
}

TEST_F(HttpRoutesTest, MalformedRequestIsRefusedAndClosed) {
  HttpClient client(port());
  // An unparsable request line gets 400, and the server closes the connection.
  const auto response = client.send_raw("NOT A REQUEST\r\n\r\n");
  EXPECT_EQ(response.status, 400u);
  EXPECT_TRUE(client.closed_by_peer());
}

TEST_F(HttpRoutesTest, WebPagesAndForeignHostsAreRefused) {
  const std::string health = R"({"schema_version":"1.0","command":"health"})";
  const std::string cross_origin = "Requests from web pages are not allowed";
  const std::string page = "https://example.com";
  struct Case {
    const char* name;
    HttpRequest request;
    unsigned status;
    std::string body;
  };
  // Origin is refused on /command and /ws but allowed on /health. The Host check runs before
  // routing, so an unknown path still gets 403 rather than 404. A second, foreign Host and a
  // foreign authority in an absolute-form target are refused too. Host names match without regard
  // to case, and a request with no Host passes.
  const Case cases[] = {
      {"command from a page",
       HttpRequest(http::verb::post, "/command")
           .header("Content-Type", "application/json")
           .header("Origin", page)
           .with_body(health),
       403, cross_origin},
      {"websocket from a page",
       HttpRequest(http::verb::get, "/ws")
           .header("Connection", "Upgrade")
           .header("Upgrade", "websocket")
           .header("Sec-WebSocket-Version", "13")
           .header("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==")
           .header("Origin", page),
       403, cross_origin},
      {"rebound host name",
       HttpRequest(http::verb::get, "/health").without_host().header("Host", "evil.example:7331"),
       403, "Host not allowed"},
      {"foreign host before anything else",
       HttpRequest(http::verb::get, "/nothing").without_host().header("Host", "evil.example"), 403,
       "Host not allowed"},
      {"local host, then a foreign one",
       HttpRequest(http::verb::get, "/health")
           .without_host()
           .header("Host", "127.0.0.1")
           .header("Host", "evil.example"),
       403, "Host not allowed"},
      {"foreign host in an absolute-form target",
       HttpRequest(http::verb::get, "http://evil.example/health"), 403, "Host not allowed"},
      {"origin on health is fine", HttpRequest(http::verb::get, "/health").header("Origin", page),
       200, ""},
      {"localhost by name",
       HttpRequest(http::verb::get, "/health").without_host().header("Host", "LOCALHOST:7331"), 200,
       ""},
      {"no host at all", HttpRequest(http::verb::get, "/health").without_host(), 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh connection per case, so no case depends on the state an earlier refusal left on a
    // shared connection.
    HttpClient client(port());
    const auto response = client.send(c.request);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(response.body, c.body);
      EXPECT_EQ(response.header("content-type"), kPlainText);
    }
  }
}

}  // namespace
}  // namespace tessaframe::integration
