/*
 * Checks the diagnostics bundle file helpers. redact_json_value replaces members named token,
 * secret, api_key or authorization, in any case and at any depth. write_json_file writes pretty,
 * key-sorted JSON, creates parent folders and reports which step failed. parse_json_text accepts
 * one complete JSON value nested at most kMaxJsonDepth deep. read_file tells a missing file apart
 * from other failures and returns at once on a FIFO. TempDir gives each test its own scratch
 * folder.
 */
#include "diagnostics/bundle_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "unit/diagnostics/bundle_test_support.hpp"

namespace tessaframe::diagnostics {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::TempDir;

TEST(RedactJsonValueTest, ReplacesSecretMembersAtAnyDepthWhateverTheirCase) {
  struct Case {
    const char* name;
    json input;
    json expected;
  };
  // Names match whole but ignore letter case, and any value is replaced, objects and null
  // included. Longer names, a hyphenated api-key, and strings that merely contain a secret word
  // are left alone.
  const Case cases[] = {
      {"top-level keys, any case",
       json::parse(R"({"Token":"t","SECRET":"s","Api_Key":"k","authorization":"a","user":"u"})"),
       json::parse(R"({"Token":"<redacted>","SECRET":"<redacted>","Api_Key":"<redacted>",
                       "authorization":"<redacted>","user":"u"})")},
      {"nested objects and lists",
       json::parse(R"({"lines":[{"headers":{"AuThOrIzAtIoN":"Bearer x"}},[{"api_KEY":1}]]})"),
       json::parse(R"({"lines":[{"headers":{"AuThOrIzAtIoN":"<redacted>"}},[{"api_KEY":"<redacted>"}]]})")},
      {"whatever the secret's value is",
       json::parse(R"({"token":{"inner":"x"},"secret":[1,2],"api_key":null})"),
       json::parse(R"({"token":"<redacted>","secret":"<redacted>","api_key":"<redacted>"})")},
      {"only exact names, and never values",
       json::parse(R"({"tokens":"a","my_token":"b","api-key":"c","note":"token","x":["secret"]})"),
       json::parse(R"({"tokens":"a","my_token":"b","api-key":"c","note":"token","x":["secret"]})")},
      {"a list at the top", json::parse(R"([{"Secret":"s"},"token"])"),
       json::parse(R"([{"Secret":"<redacted>"},"token"])")},
      {"a scalar", json("token"), json("token")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json value = c.input;
    redact_json_value(value);
    EXPECT_EQ(value, c.expected);
  }
}

// Wraps one object in 100000 single-element arrays, moving each level rather than copying it, so
// building the value stays linear.
TEST(RedactJsonValueTest, HandlesDeepNestingWithoutRecursion) {
  json value = {{"token", "t"}};
  for (int i = 0; i < 100000; ++i) {
    json outer = json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  redact_json_value(value);
  const json* inner = &value;
  while (inner->is_array()) inner = &(*inner)[0];
  EXPECT_EQ((*inner)["token"], "<redacted>");
}

TEST(WriteJsonFileTest, PrettyPrintsWithSortedKeysAndCreatesParents) {
  TempDir dir;
  const auto path = dir / "a/b/out.json";
  // "Beta" comes before "alpha" in the expected text because upper-case letters sort first in byte
  // order. Indent is two spaces and the file ends in a newline.
  const json value = json::parse(R"({"zeta":1,"alpha":{"b":[1,"x"],"a":null},"Beta":true})");
  ASSERT_TRUE(write_json_file(path, value).has_value());
  EXPECT_EQ(read_text(path),
            "{\n"
            "  \"Beta\": true,\n"
            "  \"alpha\": {\n"
            "    \"a\": null,\n"
            "    \"b\": [\n"
            "      1,\n"
            "      \"x\"\n"
            "    ]\n"
            "  },\n"
            "  \"zeta\": 1\n"
            "}\n");
}

TEST(WriteJsonFileTest, NamesWhatCouldNotBeCreatedOrWritten) {
  TempDir dir;
  // A plain file named "blocker" stops "blocker/sub" from being created, and a folder named
  // taken.json stops that path from being written as a file.
  testing::write_text(dir / "blocker", "a file where a folder should be");
  std::filesystem::create_directories(dir / "taken.json");

  const auto no_parent = write_json_file(dir / "blocker/sub/out.json", json::object());
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(no_parent.error(), "failed creating '" + (dir / "blocker/sub").string() + "'");

  const auto no_file = write_json_file(dir / "taken.json", json::object());
  ASSERT_FALSE(no_file.has_value());
  EXPECT_EQ(no_file.error(), "failed writing '" + (dir / "taken.json").string() + "'");

  // The string holds a lone 0xFF byte, which is not valid UTF-8, so it cannot be dumped and the
  // failure is reported as serialization.
  json bad_text = std::string("\xff");
  const auto unserializable = write_json_file(dir / "bad.json", bad_text);
  ASSERT_FALSE(unserializable.has_value());
  EXPECT_EQ(unserializable.error(), "failed serializing JSON");
}

TEST(ParseJsonTextTest, AcceptsOnlyCompleteBoundedJson) {
  // With a limit of N, N nested arrays are accepted and N+1 are refused, which checks both sides
  // of the bound.
  const std::string deepest(kMaxJsonDepth, '[');
  const std::string ok_deep = deepest + std::string(kMaxJsonDepth, ']');
  const std::string too_deep = "[" + ok_deep + "]";
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"a":1})", true},
      {" [1, 2] \n", true},
      {"\"text\"", true},
      {ok_deep, true},
      {too_deep, false},
      {R"({"request_id":"abc)", false},  // still being written
      {R"({"a":1} {"b":2})", false},
      {"", false},
      {"{\"a\":\"\xff\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(parse_json_text(c.text).has_value(), c.accepted);
  }
  // Duplicate keys do not make the text invalid; the last value wins.
  EXPECT_EQ(*parse_json_text(R"({"a":1,"a":2})"), json::parse(R"({"a":2})"));
}

TEST(ReadFileTest, TellsAMissingFileFromOtherFailures) {
  TempDir dir;
  EXPECT_EQ(read_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
  // Reading a directory fails with a code other than no_such_file_or_directory, so callers can
  // treat a missing file differently.
  const auto directory = read_file(dir.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_NE(directory.error(), std::errc::no_such_file_or_directory);
  testing::write_text(dir / "f", "bytes");
  EXPECT_EQ(*read_file(dir / "f"), "bytes");
  // A FIFO where the device's answer goes must not block the export.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // With no writer on the FIFO, reading yields an empty string.
  EXPECT_EQ(*read_file(dir / "fifo"), "");
}

}  // namespace
}  // namespace tessaframe::diagnostics
