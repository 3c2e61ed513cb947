/*
 * Checks the response envelope's own JSON writer and the health reply built on it. Fixed texts pin
 * the five members, their order and where null stands in. A reference document dumped by the
 * library must then match byte for byte across nested data, escapes, NaN, the largest unsigned
 * integer and broken UTF-8. The health tests check that the health text equals the general
 * envelope of health_data, and that a HelperDescription only adds members to it.
 */
#include "ipc/commands/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "ipc/commands/dispatcher.hpp"

namespace tessaframe::ipc::commands {
namespace {

// Each status is tried with and without a request id; all five members are written every time,
// with absent ones as null and "error" filled only for the error status.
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
    // Tracing the expected text names the failing case among the four.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.envelope.to_json_text(), c.expected);
  }
}

TEST(SchemaTest, DataObjectsKeepByteOrderAtEveryDepth) {
  // nlohmann::json keeps objects sorted, so keys come out in byte order at every depth: "B" (0x42)
  // before "a" (0x61) before "y", and "count" before "windows".
  const nlohmann::json data = {{"windows", {{{"y", 2}, {"a", 1}, {"B", 0}}}}, {"count", 1}};
  EXPECT_EQ(ResponseEnvelope::ok("1", data).to_json_text(),
            R"({"schema_version":"1.0","request_id":"1","status":"ok",)"
            R"("data":{"count":1,"windows":[{"B":0,"a":1,"y":2}]},"error":null})");
}

TEST(SchemaTest, InvalidUtf8IsReplacedInsteadOfFailing) {
  // The lone 0xff and the 0xc3 lead byte with no continuation are each replaced by U+FFFD (EF BF
  // BD), and the writer still returns a value rather than none.
  const auto text = ResponseEnvelope::error("id\xff", core::ErrorCode::kInternalError, "bad \xc3 byte").to_json_text();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\"schema_version\":\"1.0\",\"request_id\":\"id\xEF\xBF\xBD\",\"status\":\"error\","
            "\"data\":null,\"error\":{\"code\":\"internal_error\",\"message\":\"bad \xEF\xBF\xBD byte\"}}");
}

// The envelope as a document, dumped by the library: what the hand-written
// serialiser must match byte for byte.
std::string through_document(const ResponseEnvelope& envelope) {
  // ordered_json keeps insertion order, so the members come out in the envelope's fixed order
  // rather than sorted.
  nlohmann::ordered_json out;
  out["schema_version"] = "1.0";
  out["request_id"] = envelope.request_id ? nlohmann::ordered_json(*envelope.request_id) : nullptr;
  const bool ok = envelope.status == ResponseEnvelope::Status::Ok;
  out["status"] = ok ? "ok" : "error";
  // Data is written only for ok; an error envelope shows null here whatever its data holds.
  out["data"] = ok ? nlohmann::ordered_json(envelope.data) : nullptr;
  out["error"] = nullptr;
  // An error envelope whose detail was cleared keeps "error" as null, which the no_detail case
  // below relies on.
  if (!ok && envelope.error_detail) {
    out["error"] = {{"code", core::wire_name(envelope.error_detail->code)},
                    {"message", envelope.error_detail->message}};
  }
  // Compact output with non-ASCII bytes left as they are, and invalid UTF-8 replaced rather than
  // thrown on, which is the behaviour the writer must match.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(SchemaTest, WritesWhatTheDocumentWouldAtEveryShape) {
  // The nested data gathers the hard cases: quotes and control characters in text, a huge double,
  // the largest uint64, a NaN, which the library writes as null, and a string with an invalid
  // byte.
  const nlohmann::json nested = {
      {"windows", {{{"title", "Reverb \"hall\"\n\t\x01"}, {"x", -12.5}, {"w", 1e300}}}},
      {"empty", nlohmann::json::object()},
      {"list", nlohmann::json::array({nullptr, true, 0, -1, 18446744073709551615ULL, "\xc3\xa9"})},
      {"nan", std::numeric_limits<double>::quiet_NaN()},
      {"bad", "broken \xff utf-8"},
  };
  ResponseEnvelope no_detail = ResponseEnvelope::error("x", core::ErrorCode::kInternalError, "m");
  // Clearing the detail gives an error envelope with no error object, a shape the factories do not
  // produce.
  no_detail.error_detail.reset();
  const ResponseEnvelope cases[] = {
      ResponseEnvelope::ok(std::nullopt, nested),
      ResponseEnvelope::ok("id with \"quotes\" and \\ and \x7f", nested),
      ResponseEnvelope::ok("", nlohmann::json::array()),
      ResponseEnvelope::ok("\xe2\x82", 3.25),
      ResponseEnvelope::error("r", core::ErrorCode::kInvalidPayload, "line\nbreak \x01 and \xf0"),
      no_detail,
  };
  for (const auto& envelope : cases) {
    // The expected text comes from the library path; to_json_text's optional result is compared
    // directly against it.
    const std::string expected = through_document(envelope);
    SCOPED_TRACE(expected);
    EXPECT_EQ(envelope.to_json_text(), expected);
  }
}

// The three limits are distinct (2 MiB, 64 MiB, 16 MiB), so a member written under the wrong name
// would show.
HelperFacts sample_facts(std::optional<std::string> version) {
  HelperFacts facts;
  facts.version = std::move(version);
  facts.when_trusted = {"trusted", "Accessibility permission is granted."};
  facts.when_not_trusted = {"not_granted", "Not \"granted\": the helper cannot act."};
  facts.body_limit_bytes = 2097152;
  facts.message_limit_bytes = 67108864;
  facts.frame_limit_bytes = 16777216;
  return facts;
}

TEST(SchemaTest, HealthTextIsTheHealthEnvelope) {
  using namespace std::chrono;
  // The offsets give a whole second, whole milliseconds, a sub-millisecond value and an odd
  // nanosecond count, so the two paths must render each timestamp alike.
  const util::Timestamp base{sys_days{2026y / December / 13} + 8h};
  const HelperDescription with_version(sample_facts("1.2.3"));
  const HelperDescription without_version(sample_facts(std::nullopt));
  // A null description stands for the plain health reply with nothing added.
  for (const HelperDescription* description : {static_cast<const HelperDescription*>(nullptr),
                                               &with_version, &without_version}) {
    for (const bool trusted : {true, false}) {
      for (const nanoseconds offset : {0ns, 5000000ns, 1000ns, 123'456'789ns}) {
        const util::Timestamp now = base + offset;
        // The dedicated health text must equal the general writer applied to health_data for every
        // mix of trust, time and description.
        EXPECT_EQ(health_envelope_text(trusted, now, description),
                  *ResponseEnvelope::ok(std::nullopt, health_data(trusted, now, description))
                       .to_json_text());
      }
    }
  }
}

// The description is additive: the written members stay as they are, and
// what it adds says what this helper is and serves.
TEST(SchemaTest, HealthDescribesTheHelper) {
  const HelperDescription description(sample_facts("1.2.3"));
  const util::Timestamp now = util::now_utc();
  const nlohmann::json plain = health_data(false, now);
  const nlohmann::json described = health_data(false, now, &description);
  // Every member of the plain reply must stand unchanged in the described one.
  for (const auto& [key, value] : plain.items()) EXPECT_EQ(described[key], value) << key;
  EXPECT_EQ(described["version"], "1.2.3");
  EXPECT_EQ(described["schema_versions"], nlohmann::json::array({"1.0"}));
  EXPECT_EQ(described["limits"], (nlohmann::json{{"body_bytes", 2097152},
                                                 {"frame_bytes", 16777216},
                                                 {"message_bytes", 67108864}}));
  // The command list has exactly 13 names, one of them preview_recall.
  EXPECT_EQ(described["commands"].size(), 13u);
  EXPECT_NE(std::find(described["commands"].begin(), described["commands"].end(),
                      "preview_recall"),
            described["commands"].end());
  for (const char* feature : {"outcomes", "preview_recall", "offscreen_rule"}) {
    EXPECT_NE(std::find(described["features"].begin(), described["features"].end(), feature),
              described["features"].end())
        << feature;
  }
  EXPECT_EQ(described["permission"]["verdict"], "not_granted");
  EXPECT_EQ(described["permission"]["settings_url"],
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
  EXPECT_EQ(health_data(true, now, &description)["permission"]["verdict"], "trusted");
  const HelperDescription unversioned(sample_facts(std::nullopt));
  // With no version in the facts, the member reads as null.
  EXPECT_EQ(health_data(true, now, &unversioned)["version"], nullptr);
}

}  // namespace
}  // namespace tessaframe::ipc::commands
