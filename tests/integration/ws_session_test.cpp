// WebSocket sessions on /ws against the real binary.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "helper_process.hpp"
#include "test_client.hpp"

namespace tessaframe::integration {
namespace {

using nlohmann::json;

std::string envelope(std::string_view command, std::string_view request_id) {
  return json{{"schema_version", "1.0"}, {"command", command}, {"request_id", request_id}}.dump();
}

class WsSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_ = HelperProcess::start_serving();
    ASSERT_NE(helper_, nullptr);
  }
  std::uint16_t port() const { return helper_->port(); }

  std::unique_ptr<HelperProcess> helper_;
};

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
    EXPECT_GT(message.size(), std::string("Invalid command payload: ").size());
  }
  // The session goes on after a bad message.
  client.send_text(envelope("health", "after"));
  EXPECT_EQ(json::parse(client.read_text())["request_id"], "after");
}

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
  for (const char* expected : {"first", "second", "third"}) {
    const auto reply = json::parse(client.read_text());
    EXPECT_EQ(reply["request_id"], expected);
    EXPECT_EQ(reply["status"], "ok") << reply.dump();
  }
}

TEST_F(WsSessionTest, MessagesAboveTheDefaultFrameworkLimitAreServed) {
  // 20 MiB: more than a WebSocket library allows by default, well inside ours.
  std::string big = envelope("health", "big");
  big.resize(20 * 1024 * 1024, ' ');
  WsClient client(port());
  client.send_text(big);
  EXPECT_EQ(json::parse(client.read_text())["request_id"], "big");
}

TEST_F(WsSessionTest, SessionLifecycleIsLogged) {
  const std::size_t start = helper_->lines().size();
  {
    WsClient client(port());
    client.send_text(envelope("health", "h"));
    client.read_text();
    client.close();
  }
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
  EXPECT_EQ(helper_->count_messages("websocket client closed connection"), 1u);
  EXPECT_EQ(helper_->count_messages("websocket receive error"), 0u);
}

TEST_F(WsSessionTest, HandshakeRefusals) {
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
    std::string body;
  };
  const std::string host = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n";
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
    const auto response = client.send_raw(c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
  }
}

}  // namespace
}  // namespace tessaframe::integration
