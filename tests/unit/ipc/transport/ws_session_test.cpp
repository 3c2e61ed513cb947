/*
 * Tests ws_reply_text, which takes a reply and the result of serialising it. On success the
 * serialised text is returned unchanged; on failure an error envelope with the same request id,
 * code internal_error and the serialiser's message takes its place, and one ERROR line is logged.
 */
#include "ipc/transport/ws_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/log.hpp"

namespace tessaframe::ipc::transport {
namespace {

TEST(WsReplyTextTest, AReplyThatCannotBeWrittenStillGetsOneEnvelope) {
  const auto reply = commands::ResponseEnvelope::ok("r-7", nlohmann::json::object());
  EXPECT_EQ(ws_reply_text(reply, std::string("as serialised")), "as serialised");

  std::vector<std::string> captured;
  // Capturing standard error into the vector lets the logged line be checked, and passing nullptr
  // afterwards sends later logging back to the real output.
  log::capture_stderr_for_testing(&captured);
  const std::string text = ws_reply_text(reply, std::unexpected(std::string("depth exceeded")));
  log::capture_stderr_for_testing(nullptr);

  // The exact text pins the key order and that data is null in the fallback envelope.
  EXPECT_EQ(text,
            R"({"schema_version":"1.0","request_id":"r-7","status":"error","data":null,)"
            R"("error":{"code":"internal_error",)"
            R"("message":"failed to serialize response: depth exceeded"}})");
  ASSERT_EQ(captured.size(), 1u);
  const auto line = nlohmann::json::parse(captured[0]);
  EXPECT_EQ(line["level"], "ERROR");
  EXPECT_EQ(line["fields"]["message"], "failed to serialize websocket response");
  EXPECT_EQ(line["fields"]["error"], "depth exceeded");
}

}  // namespace
}  // namespace tessaframe::ipc::transport
