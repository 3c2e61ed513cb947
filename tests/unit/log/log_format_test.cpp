/*
 * Tests format_line, which renders one log event as a single JSON line with timestamp, level,
 * fields and target in that order, the message first among the fields, and span keys after target
 * when an enabled span is given. It also checks how each kind of field value is written, that
 * every text is escaped, that TF_LOG writes the same line to standard error and to registered
 * writers, and that lines from many threads never interleave. StderrToFile redirects the real
 * standard error descriptor so that last test sees the bytes as written.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/log_buffer.hpp"
#include "log/log.hpp"

namespace tessaframe::log {
namespace {

constexpr std::string_view kTime = "2026-01-02T03:04:05.123456Z";

// Fixes timestamp, level, target and message, so a test can compare whole lines and vary only the
// fields and span.
std::string line_of(std::initializer_list<Field> fields, const Span* span = nullptr) {
  return format_line(kTime, Level::Info, "ipc::server", "m",
                     std::span(fields.begin(), fields.size()), span);
}

TEST(LogFormatTest, KeysComeInTheFixedOrder) {
  const Field fields[] = {{"address", "127.0.0.1:7331"}};
  EXPECT_EQ(format_line(kTime, Level::Info, "ipc::server", "tessaframe started", fields),
            R"({"timestamp":"2026-01-02T03:04:05.123456Z","level":"INFO",)"
            R"("fields":{"message":"tessaframe started","address":"127.0.0.1:7331"},)"
            R"("target":"ipc::server"})");

  // Every level name is written in upper case.
  const std::pair<Level, std::string_view> levels[] = {{Level::Trace, "TRACE"},
                                                       {Level::Debug, "DEBUG"},
                                                       {Level::Info, "INFO"},
                                                       {Level::Warn, "WARN"},
                                                       {Level::Error, "ERROR"}};
  for (const auto& [level, name] : levels) {
    const std::string line = format_line(kTime, level, "t", "m", {});
    EXPECT_EQ(nlohmann::json::parse(line)["level"], name);
  }
}

TEST(LogFormatTest, FieldValuesKeepTheirKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Field field;
    std::string_view json;  // what follows "v": in the line
  };
  const Case cases[] = {
      {{"v", "plain"}, R"("plain")"},
      {{"v", "q\"b\\s/n\nt\tc\x01"}, R"("q\"b\\s/n\nt\tc\u0001")"},
      {{"v", "caf\u00e9 \U0001F600"}, "\"caf\u00e9 \U0001F600\""},
      {{"v",
        "bad\xFF"
        "byte"},
       "\"bad\uFFFDbyte\""},
      {{"v", std::string_view("nul\0in", 6)}, R"("nul\u0000in")"},
      {{"v", -42}, "-42"},
      {{"v", std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {{"v", std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
      {{"v", std::uint8_t{200}}, "200"},  // a number, not a character
      {{"v", true}, "true"},
      {{"v", false}, "false"},
      {{"v", 1.5}, "1.5"},
      {{"v", 0.1}, "0.1"},
      {{"v", 2.0}, "2.0"},
      {{"v", nan}, "null"},
      {{"v", inf}, "null"},
      {{"v", -inf}, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    const std::string line = line_of({c.field});
    EXPECT_EQ(line, std::string(R"({"timestamp":"2026-01-02T03:04:05.123456Z","level":"INFO",)") +
                        R"("fields":{"message":"m","v":)" + std::string(c.json) +
                        R"(},"target":"ipc::server"})");
    // Besides matching the exact text, each line must also parse as JSON.
    EXPECT_TRUE(nlohmann::json::accept(line));
  }
}

TEST(LogFormatTest, FieldsKeepTheGivenOrderAndRepeatedNames) {
  // The event's own message always comes first, and a field named "message" or a repeated name is
  // written again rather than merged, so one line may hold duplicate keys.
  EXPECT_EQ(line_of({{"message", "second"}, {"zeta", 1}, {"alpha", 2}, {"zeta", 3}}),
            R"({"timestamp":"2026-01-02T03:04:05.123456Z","level":"INFO",)"
            R"("fields":{"message":"m","message":"second","zeta":1,"alpha":2,"zeta":3},)"
            R"("target":"ipc::server"})");
}

TEST(LogFormatTest, EveryTextIsEscapedSoTheEventStaysOneLine) {
  // The timestamp and target are escaped too, not only the message, so no raw newline or carriage
  // return reaches the line.
  const std::string line = format_line("t\"\n", Level::Warn, "odd\ntarget", "two\nlines\r", {});
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  const auto parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["timestamp"], "t\"\n");
  EXPECT_EQ(parsed["fields"]["message"], "two\nlines\r");
  EXPECT_EQ(parsed["target"], "odd\ntarget");
}

TEST(LogFormatTest, EnabledSpanAddsSpanAndSpansAfterTarget) {
  // Enabling debug for ipc::trace lets a Debug span on the request trace target through, which the
  // default would leave out.
  set_filter(*Filter::parse("info,ipc::trace=debug"));
  const Span span(Level::Debug, kRequestTraceTarget, "request",
                  {{"method", "GET"}, {"uri", "/command?x=\"1\""}, {"version", "HTTP/1.1"}});
  ASSERT_TRUE(span.enabled());
  // A rendered span lists its fields in the given order with its name last.
  const std::string object =
      R"({"method":"GET","uri":"/command?x=\"1\"","version":"HTTP/1.1","name":"request"})";
  EXPECT_EQ(span.rendered(), object);
  // The span appears twice, as "span" and as the only entry of "spans", both after target.
  EXPECT_EQ(format_line(kTime, Level::Error, kRequestTraceTarget, "response failed",
                        std::vector<Field>{{"latency", 12}}, &span),
            R"({"timestamp":"2026-01-02T03:04:05.123456Z","level":"ERROR",)"
            R"("fields":{"message":"response failed","latency":12},"target":"ipc::trace",)"
            R"("span":)" +
                object + R"(,"spans":[)" + object + "]}");

  const Span bare(Level::Debug, kRequestTraceTarget, "request");
  EXPECT_EQ(bare.rendered(), R"({"name":"request"})");
  install(std::nullopt);
}

TEST(LogFormatTest, DisabledSpanAddsNothing) {
  install(std::nullopt);  // the default leaves request spans out
  const Span disabled(Level::Debug, kRequestTraceTarget, "request", {{"method", "GET"}});
  const Span never_made;
  EXPECT_FALSE(disabled.enabled());
  // A disabled span and a default-constructed one each give the same line as passing no span.
  EXPECT_EQ(line_of({}, &disabled), line_of({}));
  EXPECT_EQ(line_of({}, &never_made), line_of({}));
}

TEST(LogFormatTest, EmitWritesTheSameLineToBothOutputs) {
  install(std::nullopt);
  std::vector<std::string> captured;
  // As main does: the in-memory buffer is a registered writer.
  static const bool registered = add_line_writer(diagnostics::write_log_line);
  ASSERT_TRUE(registered);
  capture_stderr_for_testing(&captured);
  TF_LOG(Level::Info, "core::storage", "stored layout", {"count", 3});
  TF_LOG(Level::Debug, "core::storage", "filtered out");
  capture_stderr_for_testing(nullptr);

  ASSERT_EQ(captured.size(), 1u);
  // ordered_json keeps the keys in written order, so the key list checks the fixed order.
  const auto parsed = nlohmann::ordered_json::parse(captured[0]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target"}));
  // A UTC timestamp with six fractional digits.
  EXPECT_TRUE(std::regex_match(parsed["timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
  EXPECT_EQ(parsed["fields"],
            nlohmann::ordered_json::parse(R"({"message":"stored layout","count":3})"));

  const auto buffered = diagnostics::snapshot_lines();
  ASSERT_FALSE(buffered.empty());
  // The buffer's newest line is the same text standard error received; the filtered Debug event
  // reached neither.
  EXPECT_EQ(buffered.back(), captured[0]);
}

// Points standard error at a temporary file for the life of the object.
class StderrToFile {
 public:
  // dup keeps the original descriptor before dup2 points descriptor 2 at the temporary file, and
  // restore reverses that.
  StderrToFile() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrToFile() {
    restore();
    std::fclose(file_);
  }
  void restore() {
    // A second call does nothing, so the destructor can call it after the test already has.
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  // Reads the whole file from its start and splits it at each newline.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::rewind(file_);
    std::string line;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c == '\n') {
        out.push_back(std::move(line));
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    if (!line.empty()) out.push_back(line);  // an unterminated tail is a fault too
    return out;
  }

 private:
  std::FILE* file_;
  int saved_;
};

TEST(LogFormatTest, LinesFromManyThreadsNeverInterleaveOnStandardError) {
  install(std::nullopt);
  constexpr int kThreads = 4;
  constexpr int kEvents = 100;
  // Each line is over 5000 bytes.
  const std::string payload(5000, 'p');  // long enough to need several writes if unguarded
  StderrToFile redirect;
  {
    std::vector<std::thread> threads;  // std::jthread is not in every libc++ we build with
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEvents; ++i) {
          TF_LOG(Level::Info, "core", "burst", {"thread", t}, {"seq", i}, {"payload", payload});
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  // Restored before reading so gtest's own failure output below reaches the real standard error,
  // not the file.
  redirect.restore();
  const auto lines = redirect.lines();
  // 4 threads times 100 events gives 400 lines.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEvents));
  // next[t] is the sequence number expected next from thread t, so each thread's lines must appear
  // in order and each must parse whole, both of which fail if two writes interleave.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    const auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(parsed.is_discarded()) << line.substr(0, 200);
    const int t = parsed["fields"]["thread"];
    EXPECT_EQ(parsed["fields"]["seq"], next[t]++);
    EXPECT_EQ(parsed["fields"]["payload"], payload);
  }
}

}  // namespace
}  // namespace tessaframe::log
