#include "ipc/commands/schema.hpp"

#include <gtest/gtest.h>

namespace tessaframe::ipc::commands {
namespace {

TEST(SchemaTest, WritesTheFiveMembersInOrder) {
  struct Case {
    ResponseEnvelope envelope;
    const char* expected;
  };
  const Case cases[] = {
      {ResponseEnvelope::error(std::nullopt, core::ErrorCode::kInvalidJson, "y"),
       R"({"schema_version":"1.0","request_id":null,"status":"error","data":null,"error":{"code":"invalid_json","message":"y"}})"},
      {ResponseEnvelope::error("r-7", core::ErrorCode::kNotFound, "no window"),
       R"({"schema_version":"1.0","request_id":"r-7","status":"error","data":null,"error":{"code":"not_found","message":"no window"}})"},
      {ResponseEnvelope::ok(std::nullopt, {{"ok", true}}),
       R"({"schema_version":"1.0","request_id":null,"status":"ok","data":{"ok":true},"error":null})"},
      {ResponseEnvelope::ok("r", nullptr),
       R"({"schema_version":"1.0","request_id":"r","status":"ok","data":null,"error":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.envelope.to_json_text(), c.expected);
  }
}

TEST(SchemaTest, DataObjectsKeepByteOrderAtEveryDepth) {
  const nlohmann::json data = {{"windows", {{{"y", 2}, {"a", 1}, {"B", 0}}}}, {"count", 1}};
  EXPECT_EQ(ResponseEnvelope::ok("1", data).to_json_text(),
            R"({"schema_version":"1.0","request_id":"1","status":"ok",)"
            R"("data":{"count":1,"windows":[{"B":0,"a":1,"y":2}]},"error":null})");
}

TEST(SchemaTest, InvalidUtf8IsReplacedInsteadOfFailing) {
  const auto text = ResponseEnvelope::error("id\xff", core::ErrorCode::kInternalError, "bad \xc3 byte").to_json_text();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\"schema_version\":\"1.0\",\"request_id\":\"id\xEF\xBF\xBD\",\"status\":\"error\","
            "\"data\":null,\"error\":{\"code\":\"internal_error\",\"message\":\"bad \xEF\xBF\xBD byte\"}}");
}

}  // namespace
}  // namespace tessaframe::ipc::commands
