/*
 * Tests for reading layout snapshots and device locators from JSON text. Each test builds a text,
 * from small helpers that assemble a snapshot around one window or from a full snapshot with every
 * member, and passes it to read_layout_snapshot or read_device_locator. The test then checks
 * either the record read or the error's kind and message. Records that fit are also written back
 * through to_json. Refused input is checked two ways: syntax errors by their full message and
 * position, and data errors by their message with the position stripped, plus the line and byte
 * column it carries. Further tests check the nesting limit, that a syntax error outranks a type
 * error, rounding of numbers, and that inputs with integers wider than 64 bits read the same as
 * those without.
 */
#include "core/json/read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/reader_messages.hpp"

namespace tessaframe::core {
namespace {

using tessaframe::testing::without_position;

// A snapshot text in which `window` replaces the single window and `extra`
// is appended to the snapshot's members.
std::string snapshot_text(std::string_view window, std::string_view extra = "") {
  // The required snapshot members come first and the array is left open, so the window text lands
  // inside the brackets. Because extra follows the closing bracket, it must begin with a comma;
  // for example, snapshot_text("", R"(,"x":1)") ends in "windows":[],"x":1}.
  std::string text = R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"Mix",)"
                     R"("created_at":"2024-05-01T09:30:00.250Z","windows":[)";
  text += window;
  text += "]";
  text += extra;
  text += "}";
  return text;
}

// All eight required window members and none of the optional ones. The object is left unclosed so
// that window_with can add members that begin with a comma. The first "80" in it is the value of
// x, since the height of 480 comes later; tests rely on this when they find "80" to replace x's
// value.
constexpr std::string_view kWindow =
    R"({"window_id":"Live:1-Audio/Reverb:0","app_name":"Live","title":"1-Audio/Reverb",)"
    R"("x":80,"y":-12.5,"width":640,"height":480,"visible":true)";

// window_with("") yields the bare window, closed, with no optional members.
std::string window_with(std::string_view members) {
  std::string text(kWindow);
  text += members;
  text += "}";
  return text;
}

// Every member of every layout record, each optional one present.
constexpr std::string_view kFullSnapshot =
    R"({"created_at":"2024-05-01T09:30:00.250Z","duplicate_groups":[{"instance_keys":["k1","k2"],)"
    R"("instance_locators":[{"device_path_key":"k1","device_path_segments":[{"index":1,"kind":"devices"}],)"
    R"("track_group":"tracks","track_index":0}],"open_mask":[0,255],"title_key":"reverb",)"
    R"("track_group":"tracks","track_index":0}],"duplicate_topology":{"a":[1,"x",null,2.5]},)"
    R"("displays":[{"frame":{"height":900,"width":1440,"x":0,"y":0},)"
    R"("usable":{"height":805,"width":1440,"x":0,"y":25}}],)"
    R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"Mix","windows":[{"app_name":"Live",)"
    R"("desired_open_state":true,"device_locator":{"device_path_key":"k1","device_path_segments":)"
    R"([{"index":1,"kind":"devices"},{"index":-3,"kind":"chains"}],"track_group":"tracks",)"
    R"("track_index":-1},"height":480.0,"plugin_instance_key":"k1","title":"1-Audio/Reverb",)"
    R"("title_instance_ordinal":4294967295,"visible":true,"width":640.0,)"
    R"("window_id":"Live:1-Audio/Reverb:0","x":80.0,"y":-12.5}]})";

// The written-back record is compared with the text as parsed JSON values rather than as strings,
// so spacing and number spelling in the text do not matter.
TEST(JsonReadTest, ReadsAFullSnapshotAndWritesItBackUnchanged) {
  const std::string text(kFullSnapshot);
  const auto snapshot = read_layout_snapshot(text);
  // The streamed message is evaluated only when the assertion fails, so error() is reached only
  // for a failed read.
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
  // 4294967295 is 2^32 - 1, the top of the u32 range; one more is refused in
  // RefusesRecordsThatDoNotFit.
  EXPECT_EQ(snapshot->windows.at(0).title_instance_ordinal, 4294967295u);
  // Segment indexes are signed, so the chains segment keeps its index of -3.
  EXPECT_EQ(snapshot->windows.at(0).device_locator->device_path_segments.at(1),
            (DevicePathSegment{DevicePathSegmentKind::Chains, -3}));
  EXPECT_EQ(to_json(*snapshot), nlohmann::json::parse(text));
}

// Each case pairs an input with a check; the captureless lambdas convert to the function pointer
// in Case.
TEST(JsonReadTest, AcceptsOptionalAbsentNullAndUnknownMembers) {
  struct Case {
    std::string text;
    void (*check)(const LayoutSnapshot&);
  };
  // The cases cover the following: null for an optional member, unknown members at both levels,
  // null top-level options with no windows, a huge x, an x wider than 64 bits, escaped and braced
  // input, and the largest four-digit year.
  const Case cases[] = {
      {snapshot_text(window_with(R"(,"device_locator":null,"title_instance_ordinal":null,)"
                                 R"("plugin_instance_key":null,"desired_open_state":null)")),
       [](const LayoutSnapshot& s) {
         // A null optional member reads the same as an absent one, so the four trailing optional
         // fields compare equal to empty.
         EXPECT_EQ(s.windows.at(0), (LayoutWindowState{"Live:1-Audio/Reverb:0",
                                                       "Live",
                                                       "1-Audio/Reverb",
                                                       80,
                                                       -12.5,
                                                       640,
                                                       480,
                                                       true,
                                                       {},
                                                       {},
                                                       {},
                                                       {}}));
       }},
      {snapshot_text(window_with(R"(,"note":"kept nowhere","x2":{"deep":[1]})"),
                     R"(,"extra":[true])"),
       [](const LayoutSnapshot& s) {
         // Unknown members are dropped on reading, so they are missing when the record is written
         // back.
         EXPECT_FALSE(to_json(s)["windows"][0].contains("note"));
         EXPECT_FALSE(to_json(s).contains("extra"));
       }},
      {snapshot_text("", R"(,"duplicate_topology":null,"duplicate_groups":null,"displays":null)"),
       [](const LayoutSnapshot& s) {
         // Passing an empty window string leaves "windows":[]. The null top-level options are held
         // as empty and are left out when the record is written back.
         EXPECT_TRUE(s.windows.empty());
         EXPECT_FALSE(s.displays.has_value());
         EXPECT_FALSE(to_json(s).contains("displays"));
         EXPECT_FALSE(s.duplicate_topology.has_value());
         EXPECT_FALSE(to_json(s).contains("duplicate_topology"));
         EXPECT_FALSE(to_json(s).contains("duplicate_groups"));
       }},
      {snapshot_text(window_with("").replace(std::string(kWindow).find("80"), 2, "1e300")),
       [](const LayoutSnapshot& s) { EXPECT_EQ(s.windows.at(0).x, 1e300); }},
      // An integer wider than 64 bits is still a number for an f64 member.
      {snapshot_text(window_with("").replace(std::string(kWindow).find("80"), 2,
                                             "123456789012345678901234567890")),
       [](const LayoutSnapshot& s) { EXPECT_DOUBLE_EQ(s.windows.at(0).x, 1.2345678901234568e29); }},
      // Escapes in names and values are read as the characters they stand for.
      {R"({"\u0069d":"{67E55044-10B1-426F-9247-BB680E5FE0C8}","name":"M\u00efx \"2\"",)"
       R"("created_at":"2024-05-01T11:30:00+02:00","windows":[]})",
       [](const LayoutSnapshot& s) {
         // The key is spelled with an escape and the id is uppercase inside braces, yet it reads
         // as the same UUID, printed in lowercase without braces.
         EXPECT_EQ(s.id.to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
         EXPECT_EQ(s.name, "M\xC3\xAFx \"2\"");
         // The +02:00 offset is folded into UTC: 11:30 at +02:00 is 09:30Z. A zero fraction is
         // printed without digits.
         EXPECT_EQ(util::format_rfc3339(s.created_at), "2024-05-01T09:30:00Z");
       }},
      // Any four-digit year, far beyond what a nanosecond count reaches.
      {R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"n",)"
       R"("created_at":"9999-12-31T23:59:59.999999999Z","windows":[]})",
       [](const LayoutSnapshot& s) {
         // All nine fraction digits survive the write-back, so neither the date nor the fraction
         // is clamped or rounded.
         EXPECT_EQ(to_json(s)["created_at"], "9999-12-31T23:59:59.999999999Z");
       }},
  };
  // SCOPED_TRACE labels any failure with the input that caused it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto snapshot = read_layout_snapshot(c.text);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
    c.check(*snapshot);
  }
}

// Each text is well-formed JSON, but its values do not fit the records. So the error kind must be
// Data, and the message is compared with its position removed.
TEST(JsonReadTest, RefusesRecordsThatDoNotFit) {
  // This opens a locator whose segment array is still open. Each case closes the array and
  // supplies track_index, and possibly a segment first.
  const std::string locator_start =
      R"(,"device_locator":{"track_group":"t","device_path_key":"k","device_path_segments":[)";
  struct Case {
    std::string text;
    const char* message;
  };
  // Integer ranges are checked by value and types by the spelling of the token. For example, 1.0
  // and 1e2 are refused as floating point even though they are whole, and 1e2 is reported as
  // 100.0. Limits are tested on both sides: 2^32 for u32, and 2147483648 (2^31) and -2147483649
  // for i32. Adding "visible":null to kWindow, which already has visible, is reported as a
  // duplicate rather than as a null.
  const Case cases[] = {
      {snapshot_text(window_with(R"(,"title_instance_ordinal":-1)")),
       "invalid value: integer `-1`, expected u32"},
      {snapshot_text(window_with(R"(,"title_instance_ordinal":4294967296)")),
       "invalid value: integer `4294967296`, expected u32"},
      {snapshot_text(window_with(R"(,"title_instance_ordinal":1.0)")),
       "invalid type: floating point `1.0`, expected u32"},
      {snapshot_text(window_with(R"(,"title_instance_ordinal":1e2)")),
       "invalid type: floating point `100.0`, expected u32"},
      {snapshot_text(window_with(R"(,"title_instance_ordinal":"1")")),
       "invalid type: string \"1\", expected u32"},
      {snapshot_text(window_with(R"(,"title_instance_ordinal":18446744073709551616)")),
       "invalid value: integer `18446744073709551616`, expected u32"},
      {snapshot_text(
           window_with(locator_start + R"({"kind":"device","index":0}],"track_index":0})")),
       "unknown variant `device`, expected `devices` or `chains`"},
      {snapshot_text(window_with(locator_start + R"({"kind":"devices"}],"track_index":0})")),
       "missing field `index`"},
      {snapshot_text(window_with(locator_start + R"(],"track_index":2147483648})")),
       "invalid value: integer `2147483648`, expected i32"},
      {snapshot_text(window_with(locator_start + R"(],"track_index":-2147483649})")),
       "invalid value: integer `-2147483649`, expected i32"},
      {snapshot_text(window_with(R"(,"device_locator":[])")),
       "invalid type: sequence, expected struct DeviceLocator"},
      {snapshot_text(window_with(R"(,"title":"again")")), "duplicate field `title`"},
      {snapshot_text(
           R"({"window_id":"w","app_name":"Live","title":"t","x":1,"y":2,"width":3,"height":4})"),
       "missing field `visible`"},
      {snapshot_text(window_with(R"(,"visible":null)")), "duplicate field `visible`"},
      {snapshot_text(std::string(R"({"window_id":"w","app_name":"Live","title":"t","x":"1"})")),
       "invalid type: string \"1\", expected f64"},
      {snapshot_text(window_with(""),
                     R"(,"duplicate_groups":[{"track_group":"t","track_index":0,)"
                     R"("title_key":"k","instance_locators":[],"instance_keys":[],)"
                     R"("open_mask":[1,256]}])"),
       "invalid value: integer `256`, expected u8"},
      {snapshot_text(window_with(""), R"(,"duplicate_groups":{})"),
       "invalid type: map, expected a sequence"},
      // Display rectangles are whole points, as the helper records them.
      {snapshot_text(window_with(""),
                     R"(,"displays":[{"frame":{"x":0,"y":0,"width":1440.5,)"
                     R"("height":900},"usable":{"x":0,"y":0,"width":1,"height":1}}])"),
       "invalid type: floating point `1440.5`, expected i32"},
      {snapshot_text(window_with(""),
                     R"(,"displays":[{"frame":{"x":0,"y":0,"width":1,"height":1}}])"),
       "missing field `usable`"},
      {R"({"id":"abc","name":"n","created_at":"2024-05-01T09:30:00Z","windows":[]})",
       "invalid value: string \"abc\", expected a formatted UUID string"},
      {R"({"id":5,"name":"n","created_at":"2024-05-01T09:30:00Z","windows":[]})",
       "invalid type: integer `5`, expected a formatted UUID string"},
      {R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"n","created_at":"yesterday","windows":[]})",
       "invalid value: string \"yesterday\", expected an RFC 3339 date and time string"},
      {R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":null,"created_at":"2024-05-01T09:30:00Z","windows":[]})",
       "invalid type: null, expected a string"},
      {R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"n","windows":[]})",
       "missing field `created_at`"},
      // Read as an empty layout, it would make a recall close every plug-in window.
      {R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"n","created_at":"2024-05-01T09:30:00Z"})",
       "missing field `windows`"},
      {R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"n","created_at":"2024-05-01T09:30:00Z","windows":null})",
       "invalid type: null, expected a sequence"},
      {R"("67e55044-10b1-426f-9247-bb680e5fe0c8")",
       "invalid type: string \"67e55044-10b1-426f-9247-bb680e5fe0c8\", expected struct "
       "LayoutSnapshot"},
      {"[]", "invalid type: sequence, expected struct LayoutSnapshot"},
      {"-7", "invalid type: integer `-7`, expected struct LayoutSnapshot"},
  };
  // The same message check as above, then a separate check that a position was appended.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto snapshot = read_layout_snapshot(c.text);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().kind, ReadError::Kind::Data);
    EXPECT_EQ(without_position(snapshot.error().message), c.message);
    // Positions on data errors take the form " at line L column C"; the test only checks that one
    // is present here.
    EXPECT_NE(snapshot.error().message.find(" at line 1 column "), std::string::npos);
  }
}

// Syntax errors are compared in full, position included. Columns count from 1 and point at the
// offending byte: for "[1,]" that is the "]" at column 4.
TEST(JsonReadTest, ReportsSyntaxErrorsWithTheirPosition) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"[1,", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[-]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e400]", "number out of range at line 1 column 2"},
      {R"(["abc)", "EOF while parsing a string at line 1 column 6"},
      {R"(["\x"])", "invalid escape at line 1 column 4"},
      {R"(["\ud800"])", "lone leading surrogate in hex escape at line 1 column 3"},
      {"[\"a\tb\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[\"\xff\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"a\xF0\x9F\x98\"]", "invalid UTF-8 in string at line 1 column 4"},
      {"[\"\xEF\xBF\xBD\xE2\x82\"]", "invalid UTF-8 in string at line 1 column 6"},
      {"{} x", "trailing characters at line 1 column 4"},
      {std::string("{}\0", 3), "trailing characters at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {std::string(129, '['), "recursion limit exceeded at line 1 column 129"},
      {"[" + std::string(400, '9') + "]", "number out of range at line 1 column 2"},
  };
  // Every case here must report Syntax as its kind, never Data.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto snapshot = read_layout_snapshot(c.text);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().kind, ReadError::Kind::Syntax);
    EXPECT_EQ(snapshot.error().message, c.message);
  }
}

// nested(depth) makes depth - 1 empty arrays nested in each other as one member's value. Adding
// the snapshot object gives exactly depth levels, so 128 is accepted and 129 refused.
TEST(JsonReadTest, OpaqueMembersNestAtMost128Levels) {
  const auto nested = [](std::size_t depth) {
    return R"(,"duplicate_topology":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']');
  };
  // The snapshot object itself is the first level.
  EXPECT_TRUE(read_layout_snapshot(snapshot_text(window_with(""), nested(128))).has_value());
  // The limit applies even inside a member kept only as opaque JSON, so no deeper value is ever
  // stored.
  const auto refused = read_layout_snapshot(snapshot_text(window_with(""), nested(129)));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(without_position(refused.error().message), "recursion limit exceeded");
}

// Each text holds a type error before a syntax error: name is 5 before the malformed array, id is
// 5 before trailing text, and the unknown member holds the bad literal tru. Syntax still wins, so
// the whole text is checked before any data error is reported.
TEST(JsonReadTest, SyntaxErrorAnywhereWinsOverAnEarlierTypeError) {
  for (const std::string& text :
       {snapshot_text(window_with(""), R"(,"name":5,"ignored":[1,,2])"),
        R"({"id":5})" + std::string(" x"), snapshot_text(window_with(R"(,"unknown":{"a":tru})"))}) {
    SCOPED_TRACE(text);
    const auto snapshot = read_layout_snapshot(text);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().kind, ReadError::Kind::Syntax);
  }
}

// Data errors are placed by line and by byte column, not by character.
TEST(JsonReadTest, PlacesDataErrorsByLineAndByteColumn) {
  const std::string text =
      "{\n"
      "  \"id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\",\n"
      "  \"name\": \"L\xC3\xA4yout\", \"name\": \"again\",\n"
      "  \"created_at\": \"2024-05-01T09:30:00Z\",\n"
      "  \"windows\": [\n"
      "    {\"window_id\": \"w\", \"app_name\": \"Live\", \"title\": \"t\", \"x\": 1, \"y\": 2,\n"
      "     \"width\": 3, \"height\": 4, \"visible\": \"yes\"}\n"
      "  ]\n"
      "}\n";
  // Two errors are present, the duplicate name and the string for visible. Only the earlier one,
  // the duplicate, is reported.
  auto snapshot = read_layout_snapshot(text);
  ASSERT_FALSE(snapshot.has_value());
  // The duplicate name's key, after a two-byte character on the same line.
  EXPECT_EQ(snapshot.error().message, "duplicate field `name` at line 3 column 22");

  // The removed text, a comma, a space, a quoted key, a colon, a space and "again", is 17 bytes
  // long.
  std::string fixed = text;
  fixed.replace(fixed.find(", \"name\": \"again\""), 17, "");
  snapshot = read_layout_snapshot(fixed);
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_EQ(snapshot.error().message,
            "invalid type: string \"yes\", expected a boolean at line 7 column 42");

  // Replacing the 5 bytes of "yes" with true clears the type error. Then 13 bytes are cut: the
  // quoted key height, its colon, a space, 4, a comma and a space.
  fixed.replace(fixed.find("\"yes\""), 5, "true");
  fixed.replace(fixed.find("\"height\": 4, "), 13, "");
  snapshot = read_layout_snapshot(fixed);
  ASSERT_FALSE(snapshot.has_value());
  // A missing member is placed at the object that lacks it.
  EXPECT_EQ(snapshot.error().message, "missing field `height` at line 6 column 5");
}

// Each record's members by the object they sit in within kFullSnapshot. The
// lists name every member, so a member added to the records and to the text
// must be placed in one of them.
TEST(JsonReadTest, AnAbsentMemberIsRefusedExactlyWhenItIsRequired) {
  // object is a JSON pointer into kFullSnapshot; the empty pointer names the snapshot itself.
  struct Case {
    const char* object;  // JSON pointer
    std::vector<std::string> required;
    std::vector<std::string> optional;
  };
  const Case cases[] = {
      {"",
       {"id", "name", "created_at", "windows"},
       {"duplicate_topology", "duplicate_groups", "displays"}},
      {"/windows/0",
       {"window_id", "app_name", "title", "x", "y", "width", "height", "visible"},
       {"device_locator", "title_instance_ordinal", "plugin_instance_key", "desired_open_state"}},
      {"/windows/0/device_locator",
       {"track_group", "track_index", "device_path_segments", "device_path_key"},
       {}},
      {"/windows/0/device_locator/device_path_segments/0", {"kind", "index"}, {}},
      {"/duplicate_groups/0",
       {"track_group", "track_index", "title_key", "instance_locators", "instance_keys",
        "open_mask"},
       {}},
      {"/displays/0", {"frame", "usable"}, {}},
      {"/displays/0/usable", {"x", "y", "width", "height"}, {}},
  };
  // The full text is parsed by nlohmann rather than by the reader under test, so that each member
  // can be erased from an independent copy.
  const auto full = nlohmann::json::parse(kFullSnapshot);
  for (const auto& c : cases) {
    const nlohmann::json::json_pointer object(c.object);
    // Because the counts must add up to the object's size, a member present in the text but named
    // in neither list fails here.
    ASSERT_EQ(full.at(object).size(), c.required.size() + c.optional.size()) << c.object;
    for (const bool required : {true, false}) {
      for (const auto& name : required ? c.required : c.optional) {
        SCOPED_TRACE(std::string(c.object) + " without " + name);
        auto text = full;
        // erase returns 1 only if the member was there, which catches a misspelled name in the
        // lists.
        ASSERT_EQ(text.at(object).erase(name), 1u);
        // The edited value is dumped to text again because the reader takes text.
        const auto snapshot = read_layout_snapshot(text.dump());
        if (required) {
          ASSERT_FALSE(snapshot.has_value());
          // Only the member name is checked; the position is covered by
          // PlacesDataErrorsByLineAndByteColumn.
          EXPECT_EQ(without_position(snapshot.error().message), "missing field `" + name + "`");
        } else {
          EXPECT_TRUE(snapshot.has_value()) << snapshot.error().message;
        }
      }
    }
  }
}

// The DOM walk takes simdjson's numbers, the walk on demand reads the text
// itself; both must land on the nearest double.
TEST(JsonReadTest, ReadsNumbersToTheNearestDoubleOnBothRoads) {
  // Each text replaces x's value and must give the expected double bit for bit.
  struct Case {
    const char* text;
    double expected;
  };
  // 2^53 + 1 rounds to 2^53. 1 + 2^-53 is an exact tie and goes to 1.0, and one more digit tips it
  // to 1 + 2^-52. Values below the smallest subnormal become zero with their sign kept.
  const Case cases[] = {
      {"0.1", 0.1},
      {"-12.5e-1", -1.25},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: the tie goes to even
      // Exactly halfway between 1 and the next double, then just above it.
      {"1.00000000000000011102230246251565404236316680908203125", 1.0},
      {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
  };
  // As in kWindow, this is the position of x's value.
  const std::size_t x_at = std::string(kWindow).find("80");
  for (const auto& c : cases) {
    for (const bool wide : {false, true}) {
      std::string text = snapshot_text(window_with("").replace(x_at, 2, c.text));
      // The extra member's integer, 10^23, is above 2^64, so this run takes the other road to the
      // same expectations.
      if (wide) text.insert(1, R"("wide":100000000000000000000000,)");
      SCOPED_TRACE(text);
      const auto snapshot = read_layout_snapshot(text);
      ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
      // Exact equality is intended here, not a tolerance.
      EXPECT_EQ(snapshot->windows.at(0).x, c.expected);
      // The sign check is needed because -0.0 and 0.0 compare equal.
      EXPECT_EQ(std::signbit(snapshot->windows.at(0).x), std::signbit(c.expected));
    }
  }
}

// Integers beyond 64 bits anywhere make the fast parser step aside; the
// reading must not change.
TEST(JsonReadTest, WideIntegersTakeTheSlowRoadWithTheSameResults) {
  // This covers every kind of member that holds integers, floats or opaque JSON, so both roads
  // read them all.
  const std::string base = snapshot_text(
      window_with(
          R"(,"device_locator":{"track_group":"t","track_index":3,"device_path_key":"k",)"
          R"("device_path_segments":[{"kind":"devices","index":1},{"index":2,"kind":"chains"}]},)"
          R"("title_instance_ordinal":7)"),
      R"(,"duplicate_topology":[{"x":[1,2.5,"s"]},null],"duplicate_groups":[{"track_group":"t",)"
      R"("track_index":0,"title_key":"k","instance_locators":[],"instance_keys":["a"],"open_mask":[1,2,3]}])");
  const auto fast = read_layout_snapshot(base);
  ASSERT_TRUE(fast.has_value()) << fast.error().message;

  std::string wide = base;
  // The unknown member is put right after the opening brace, ahead of everything else.
  wide.insert(1, R"("wide":100000000000000000000000,)");
  const auto slow = read_layout_snapshot(wide);
  ASSERT_TRUE(slow.has_value()) << slow.error().message;
  // Whole records are compared, so the two roads must agree on every field.
  EXPECT_EQ(*slow, *fast);

  // The replaced text, "open_mask" quoted with its colon plus [1,2,3], is 19 bytes long. The new
  // mask holds -2, which a u8 cannot hold.
  wide.replace(wide.find("\"open_mask\":[1,2,3]"), 19, "\"open_mask\":[1,-2]");
  const auto failed = read_layout_snapshot(wide);
  ASSERT_FALSE(failed.has_value());
  // On this one-line text the column is the byte offset of -2 plus one, so the error on the slow
  // road points at the value.
  EXPECT_EQ(failed.error().message, "invalid value: integer `-2`, expected u8 at line 1 column " +
                                        std::to_string(wide.find("-2]") + 1));
}

// A locator can be read on its own, with the same rules as inside a window.
TEST(JsonReadTest, ReadsAStandaloneDeviceLocator) {
  const auto locator = read_device_locator(
      R"({"track_group":"returns","track_index":1,"device_path_segments":[],"device_path_key":"r1"})");
  ASSERT_TRUE(locator.has_value()) << locator.error().message;
  // An empty segment list is accepted; only its absence is refused.
  EXPECT_EQ(*locator, (DeviceLocator{"returns", 1, {}, "r1"}));

  const auto missing = read_device_locator(R"({"track_group":"returns","track_index":1})");
  ASSERT_FALSE(missing.has_value());
  // Both device_path_segments and device_path_key are absent, but the message names
  // device_path_segments alone and places it at the object's opening brace.
  EXPECT_EQ(missing.error().message, "missing field `device_path_segments` at line 1 column 1");
}

}  // namespace
}  // namespace tessaframe::core
