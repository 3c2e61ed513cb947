// WebSocket sessions on /ws against the real binary.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

using nlohmann::json;

// Builds a command envelope without a payload; `dump()` gives compact JSON, which the tests send
// as one text message and match replies against by request_id.
std::string envelope(std::string_view command, std::string_view request_id) {
  return json{{"schema_version", "1.0"}, {"command", command}, {"request_id", request_id}}.dump();
}

// gtest builds a new fixture for each test, so each test gets its own helper process, and log
// lines from one test never mix with another's.
class WsSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_ = HelperProcess::start_serving();
    // A fatal failure in SetUp keeps the test body from running, so `port()` never dereferences a
    // null helper.
    ASSERT_NE(helper_, nullptr);
  }
  std::uint16_t port() const { return helper_->port(); }

  std::unique_ptr<HelperProcess> helper_;
};

// The first text parses as JSON but names an unknown command; the second does not parse at all.
// Both must get invalid_json with a null request_id, even though the first carries "x".
TEST_F(WsSessionTest, TextThatIsNotAnEnvelopeGetsInvalidJsonWithoutRequestId) {
  WsClient client(port());
  for (const std::string& text :
       {std::string(R"({"schema_version":"1.0","command":"bogus","request_id":"x"})"),
        std::string("{not json")}) {
    SCOPED_TRACE(text);
    client.send_text(text);
    const auto reply = json::parse(client.read_text());
    EXPECT_TRUE(reply["request_id"].is_null());
    EXPECT_EQ(reply["status"], "error");
    EXPECT_TRUE(reply["data"].is_null());
    EXPECT_EQ(reply["error"]["code"], "invalid_json");
    const std::string message = reply["error"]["message"];
    EXPECT_TRUE(message.starts_with("Invalid command payload: ")) << message;
    // The message must add some detail after the fixed prefix.
    EXPECT_GT(message.size(), std::string("Invalid command payload: ").size());
  }
  // The session goes on after a bad message.
  client.send_text(envelope("health", "after"));
  // A reply to this health command shows the session survived both bad messages.
  EXPECT_EQ(json::parse(client.read_text())["request_id"], "after");
}

// The binary message must go unanswered: the first reply read must belong to the later text
// message, and a reply to the binary one would show request_id "binary".
TEST_F(WsSessionTest, BinaryMessagesAreIgnored) {
  WsClient client(port());
  client.send_binary(envelope("health", "binary"));
  client.send_text(envelope("health", "text"));
  const auto reply = json::parse(client.read_text());
  EXPECT_EQ(reply["request_id"], "text");
  EXPECT_EQ(reply["data"]["status"], "healthy");
}

TEST_F(WsSessionTest, RepliesLeaveInTheOrderTheCommandsCame) {
  WsClient client(port());
  // The first command goes through the window system's pool, the second is
  // answered at once: a session that served both at the same time would
  // likely answer the second first.
  client.send_text(envelope("list_windows", "first"));
  client.send_text(envelope("health", "second"));
  client.send_text(envelope("list_snapshots", "third"));
  // Replies are read in send order, and each must be ok, so an error from list_windows or
  // list_snapshots also fails the test, with its dump.
  for (const char* expected : {"first", "second", "third"}) {
    const auto reply = json::parse(client.read_text());
    EXPECT_EQ(reply["request_id"], expected);
    EXPECT_EQ(reply["status"], "ok") << reply.dump();
  }
}

TEST_F(WsSessionTest, SizeLimits) {
  // A message may take up to 64 MiB and one of its frames up to 16 MiB; past
  // either the session ends with a receive error naming the limit.
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    std::size_t frame_bytes;
    std::size_t frame_count;
    const char* error;  // nullptr: answered
  };
  // Each case crosses at most one limit. Five 4 MiB frames make 20 MiB, under both limits. Five 13
  // MiB frames make 65 MiB, so each frame stays under 16 MiB and only the message limit is
  // crossed. One 17 MiB frame crosses only the frame limit.
  const Case cases[] = {
      // More than a WebSocket library allows by default, well inside ours.
      {"20 MiB in 4 MiB frames", 4 * kMiB, 5, nullptr},
      {"16 MiB in one frame", 16 * kMiB, 1, nullptr},
      {"17 MiB in one frame", 17 * kMiB, 1,
       "The WebSocket frame exceeded the locally configured limit"},
      {"65 MiB in 13 MiB frames", 13 * kMiB, 5,
       "The WebSocket message exceeded the locally configured limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The envelope padded with blanks, cut into frames; the frames after the
    // first share one buffer.
    std::string first = envelope("health", c.name);
    // Trailing spaces keep the JSON valid. The envelope is far shorter than the smallest frame (4
    // MiB), so resize only pads and never cuts.
    first.resize(c.frame_bytes, ' ');
    // With one frame, blanks is empty and never used, because `resize(1, ...)` keeps only the
    // first frame.
    const std::string blanks(c.frame_count > 1 ? c.frame_bytes : 0, ' ');
    std::vector<std::string_view> frames{first};
    // Fills the remaining frame_count - 1 slots with views of the same buffer. For 20 MiB that is
    // the first frame plus four views of one 4 MiB string.
    frames.resize(c.frame_count, blanks);

    // Taken before connecting, so wait_for_message looks only at lines from this case and not at
    // an earlier case's error.
    const std::size_t start = helper_->lines().size();
    // A new client for each case, since a case that crosses a limit ends its session.
    WsClient client(port());
    if (c.error == nullptr) {
      client.send_text_frames(frames);
      EXPECT_EQ(json::parse(client.read_text())["request_id"], c.name);
      continue;
    }
    try {
      client.send_text_frames(frames);
    } catch (const boost::system::system_error&) {
      // The helper may drop the connection while the rest is on its way.
    }
    // Once a limit is crossed the session ends, so no reply comes and read_text must throw.
    EXPECT_ANY_THROW(client.read_text());
    const auto line = helper_->wait_for_message("websocket receive error", start);
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["level"], "WARN");
    // The field holds the text of the receive error for the limit that was crossed, compared word
    // for word.
    EXPECT_EQ((*line)["fields"]["error"], c.error);
  }
}

TEST_F(WsSessionTest, SessionLifecycleIsLogged) {
  const std::size_t start = helper_->lines().size();
  {
    WsClient client(port());
    client.send_text(envelope("health", "h"));
    client.read_text();
    client.close();
  }
  // The end of the session is awaited first. The connected and closed-connection lines are then
  // searched from the same start.
  ASSERT_TRUE(helper_->wait_for_message("websocket client disconnected", start));
  const auto connected = helper_->wait_for_message("websocket client connected", start);
  ASSERT_TRUE(connected);
  EXPECT_EQ((*connected)["level"], "INFO");
  EXPECT_EQ((*connected)["target"], "ipc::handlers");
  EXPECT_TRUE(helper_->wait_for_message("websocket client closed connection", start));

  // A peer that just drops the connection ends the session quietly.
  const std::size_t second = helper_->lines().size();
  { WsClient client(port()); }
  ASSERT_TRUE(helper_->wait_for_message("websocket client disconnected", second));
  // count_messages covers the whole log. Exactly one "closed connection" line means the drop added
  // none, and no receive error means the drop was not logged as one.
  EXPECT_EQ(helper_->count_messages("websocket client closed connection"), 1u);
  EXPECT_EQ(helper_->count_messages("websocket receive error"), 0u);
}

// Raw bytes on a plain HTTP connection let each case leave out or alter headers a WebSocket client
// always sends. Each case passes the checks before the one it breaks, in the order Connection,
// Upgrade, version, key, then the HTTP version. The "no key" case writes "WebSocket" in mixed case
// and still gets past the Upgrade check.
TEST_F(WsSessionTest, HandshakeRefusals) {
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
    std::string body;
  };
  // Request line and Host header shared by every case except the HTTP/1.0 one.
  const std::string host = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // A fixed key header, added only to the cases that must reach the checks after the key is read.
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const Case cases[] = {
      {"plain GET", host + "\r\n", 400, "Connection header did not include 'upgrade'"},
      {"connection without upgrade", host + "Connection: keep-alive\r\nUpgrade: websocket\r\n\r\n",
       400, "Connection header did not include 'upgrade'"},
      {"no upgrade header", host + "Connection: keep-alive, Upgrade\r\n\r\n", 400,
       "`Upgrade` header did not include 'websocket'"},
      {"other protocol", host + "Connection: Upgrade\r\nUpgrade: h2c\r\n\r\n", 400,
       "`Upgrade` header did not include 'websocket'"},
      {"no version", host + "Connection: Upgrade\r\nUpgrade: websocket\r\n" + key + "\r\n", 400,
       "`Sec-WebSocket-Version` header did not include '13'"},
      {"old version",
       host + "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n" + key +
           "\r\n",
       400, "`Sec-WebSocket-Version` header did not include '13'"},
      {"no key",
       host + "Connection: Upgrade\r\nUpgrade: WebSocket\r\nSec-WebSocket-Version: 13\r\n\r\n", 400,
       "`Sec-WebSocket-Key` header missing"},
      {"HTTP/1.0 cannot upgrade",
       "GET /ws HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 13\r\n" +
           key + "\r\n",
       426, "WebSocket request couldn't be upgraded since no upgrade state was present"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client(port());
    // send_raw writes the bytes unchanged, so no Host is added. head stays false because every
    // case is a GET.
    const auto response = client.send_raw(c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
  }
}

}  // namespace
}  // namespace tessaframe::integration
