/*
 * Checks snapshots_from_state_blob, which collects layout snapshots from a blob shaped scopes →
 * scope name → snapshots → key → snapshot. Every blob is read twice through both_roads, once as
 * written and once with a very wide integer added, and both reads must give the same result. Blobs
 * of other shapes give an empty list, and a missing scopes object also logs a warning. Entries are
 * visited in byte order of scope and key, and the last one visited wins for each snapshot id. The
 * first bad entry fails naming its scope and key, invalid JSON fails naming line and column, and a
 * full layout reads the same as read_layout_snapshot.
 */
#include "core/state_blob.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/json/read.hpp"
#include "log/log.hpp"

namespace tessaframe::core {
namespace {

// Two fixed ids let a case make snapshots share an identity or differ in it.
constexpr std::string_view kIdA = "67e55044-10b1-426f-9247-bb680e5fe0c8";
constexpr std::string_view kIdB = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";

// Builds the smallest valid snapshot. The name is spliced in raw, so callers pass names without
// quotes or backslashes.
std::string snapshot(std::string_view id, std::string_view name) {
  return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
         R"(","created_at":"2024-05-01T09:30:00Z","windows":[]})";
}

// Sorting makes the comparison ignore the order in which snapshots are returned.
std::vector<std::string> names_of(std::vector<LayoutSnapshot> snapshots) {
  std::vector<std::string> names;
  for (const auto& s : snapshots) names.push_back(s.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Every blob is also read with an unrelated integer wider than 64 bits in
// it, which sends it down the slow road; both roads must agree.
std::vector<std::string> both_roads(std::string_view blob) {
  // The member goes right after the opening brace, so it sits at the top level beside "scopes".
  // "{}" is skipped because inserting there would leave a trailing comma. Blobs that are not
  // objects are also left unchanged, so for them both entries are the same text.
  std::string wide(blob);
  if (!wide.empty() && wide.front() == '{' && wide != "{}")
    wide.insert(1, R"("w":100000000000000000000000,)");
  return {std::string(blob), wide};
}

TEST(StateBlobTest, OtherShapesGiveNoSnapshots) {
  // Covers scopes missing, of the wrong type, or holding scopes whose snapshots are absent or not
  // an object. A snapshots array such as [1] is skipped rather than read as an error. "Scopes"
  // with a capital letter does not count as "scopes".
  for (const char* blob :
       {"{}", "[]", "42", "null", R"({"scopes":[]})", R"({"scopes":null})",
        R"({"scopes":{"a":5,"b":[],"c":{"snapshots":[1]},"d":{"snapshots":"x"},"e":{}}})",
        R"({"Scopes":{"a":{"snapshots":{"k":{}}}}})"}) {
    for (const auto& text : both_roads(blob)) {
      SCOPED_TRACE(text);
      const auto result = snapshots_from_state_blob(text);
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_TRUE(result->empty());
    }
  }
}

// Emptying the store is what a blob without scopes does; the warning makes a
// device that sends one by mistake visible in the debug bundle.
TEST(StateBlobTest, BlobWithoutScopesObjectLogsAWarning) {
  struct Case {
    std::string blob;
    bool warns;
  };
  // A blob warns when it has no object under exactly "scopes". An object does not warn, even when
  // it is empty or holds only unusable scopes.
  const Case cases[] = {
      {"{}", true},
      {"[]", true},
      {"42", true},
      {R"({"scopes":[]})", true},
      {R"({"Scopes":{}})", true},
      {R"({"scopes":{}})", false},
      {R"({"scopes":{"a":5}})", false},
  };
  for (const auto& c : cases) {
    for (const auto& text : both_roads(c.blob)) {
      SCOPED_TRACE(text);
      std::vector<std::string> lines;
      // Capture is switched on just before the single call and off just after it, so only that
      // call's lines are examined.
      log::capture_stderr_for_testing(&lines);
      const auto result = snapshots_from_state_blob(text);
      log::capture_stderr_for_testing(nullptr);
      ASSERT_TRUE(result.has_value());
      // A line counts as the warning only when it has both the WARN level field and the message
      // text.
      const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(R"("level":"WARN")") != std::string::npos &&
               line.find("no scopes object") != std::string::npos;
      });
      EXPECT_EQ(warned, c.warns);
    }
  }
}

// Snapshots from all scopes are gathered by id. When several share an id, the one visited last is
// kept, and scopes and keys are visited in byte order of their names.
TEST(StateBlobTest, LastVisitedWinsInByteOrderOfScopesAndKeys) {
  struct Case {
    std::string blob;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      // Scope "b" is visited after "a".
      {R"({"scopes":{"b":{"snapshots":{"k":)" + snapshot(kIdA, "from b") +
           R"(}},"a":{"snapshots":{"k":)" + snapshot(kIdA, "from a") + "}}}}",
       {"from b"}},
      // Keys in byte order: "k10" < "k2" < "kA" < "ka".
      {R"({"scopes":{"s":{"snapshots":{"ka":)" + snapshot(kIdA, "ka") + R"(,"k2":)" +
           snapshot(kIdA, "k2") + R"(,"kA":)" + snapshot(kIdA, "kA") + R"(,"k10":)" +
           snapshot(kIdA, "k10") + "}}}}",
       {"ka"}},
      // Byte order, not signed-char order: "z" (0x7A) before "\u00e9" (0xC3 0xA9).
      {R"({"scopes":{"\u00e9":{"snapshots":{"k":)" + snapshot(kIdA, "from e-acute") +
           R"(}},"z":{"snapshots":{"k":)" + snapshot(kIdA, "from z") + "}}}}",
       {"from e-acute"}},
      // Scope and key play no part in identity.
      {R"({"scopes":{"s":{"snapshots":{"k":)" + snapshot(kIdA, "one") +
           "}},\"t\":{\"snapshots\":{\"k\":" + snapshot(kIdB, "two") + "}}}}",
       {"one", "two"}},
      // A repeated name keeps its last value, as a JSON object would: the
      // earlier "s" and its faulty entry are not read at all.
      {R"({"scopes":{"s":{"snapshots":{"k":{"id":1}}},"s":{"snapshots":{"k":)" +
           snapshot(kIdA, "second") + "}}}}",
       {"second"}},
      {R"({"scopes":{"s":{"snapshots":{"k":)" + snapshot(kIdA, "first") + R"(,"k":)" +
           snapshot(kIdB, "second") + "}}}}",
       {"second"}},
      {R"({"scopes":{"s":{"snapshots":{"k":)" + snapshot(kIdA, "lost") +
           R"(}}},"scopes":{"t":{"snapshots":{"k":)" + snapshot(kIdB, "kept") + "}}}}",
       {"kept"}},
      {R"({"scopes":{"s":{"snapshots":{"k":)" + snapshot(kIdA, "lost") + R"(},"snapshots":[]}}})",
       {}},
      // A scope that is not an object is skipped wherever it sorts: the
      // scopes after it are still read.
      {R"({"scopes":{"a":5,"b":[1,{"x":2}],"c":"text","d":null,"e":{"snapshots":{"k":)" +
           snapshot(kIdA, "after bad scopes") + "}}}}",
       {"after bad scopes"}},
      {R"({"scopes":{"e":{"snapshots":{"k":)" + snapshot(kIdA, "before bad scopes") +
           R"(}},"a":{"snapshots":7},"b":[{"snapshots":{"k":{}}}]}})",
       {"before bad scopes"}},
  };
  for (const auto& c : cases) {
    for (const auto& text : both_roads(c.blob)) {
      SCOPED_TRACE(text);
      const auto result = snapshots_from_state_blob(text);
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(names_of(*result), c.names);
    }
  }
}

// Bad entries are found in the same visit order. In the first case the faulty entry under scope
// "b" is never reported, because scope "a" comes first and its key "y" fails. The message holds no
// position on either road.
TEST(StateBlobTest, FirstBadEntryInVisitOrderFailsWithoutPosition) {
  struct Case {
    std::string blob;
    const char* message;
  };
  const Case cases[] = {
      {R"({"scopes":{"b":{"snapshots":{"k":{}}},"a":{"snapshots":{"x":)" + snapshot(kIdA, "ok") +
           R"(,"y":{"id":")" + std::string(kIdA) + R"(","name":"n","windows":[]}}}}})",
       "invalid snapshot in scope 'a' key 'y': missing field `created_at`"},
      {R"({"scopes":{"my scope":{"snapshots":{"it's":"text"}}}})",
       "invalid snapshot in scope 'my scope' key 'it's': invalid type: string \"text\", expected "
       "struct LayoutSnapshot"},
      {R"({"scopes":{"s":{"snapshots":{"k":{"id":"nope","name":"n","created_at":"2024-05-01T09:30:00Z","windows":[]}}}}})",
       "invalid snapshot in scope 's' key 'k': invalid value: string \"nope\", expected a "
       "formatted UUID string"},
      {R"({"scopes":{"s":{"snapshots":{"k":{"id":")" + std::string(kIdA) +
           R"(","name":"n","created_at":"2024-05-01T09:30:00Z","windows":[{"x":1.5,"x":2}]}}}}})",
       "invalid snapshot in scope 's' key 'k': duplicate field `x`"},
  };
  for (const auto& c : cases) {
    for (const auto& text : both_roads(c.blob)) {
      SCOPED_TRACE(text);
      const auto result = snapshots_from_state_blob(text);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.message);
    }
  }
}

TEST(StateBlobTest, InvalidJsonNamesThePlace) {
  for (const auto& [blob, message] : std::initializer_list<std::pair<const char*, const char*>>{
           {"", "restore_state_blob invalid JSON: EOF while parsing a value at line 1 column 1"},
           {"{\"scopes\":{}}\n]",
            "restore_state_blob invalid JSON: trailing characters at line 2 column 1"},
           {R"({"scopes":{"a":{"snapshots":{"k":{}}}},"x":nul})",
            "restore_state_blob invalid JSON: expected ident at line 1 column 47"}}) {
    SCOPED_TRACE(blob);
    const auto result = snapshots_from_state_blob(blob);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, message);
  }
}

// A snapshot read from the blob must equal the one read_layout_snapshot gives for the same text.
// The locator, title ordinal, topology, groups and displays are all included.
TEST(StateBlobTest, ReadsFullLayoutsLikeTheStandaloneReader) {
  const std::string layout =
      R"({"id":")" + std::string(kIdA) +
      R"(","name":"Mix","created_at":"2024-05-01T09:30:00.5Z","windows":[{"window_id":"w","app_name":"Live",)"
      R"("title":"1/R","x":1.25,"y":-2,"width":3,"height":4,"visible":true,"device_locator":{"track_group":"t",)"
      R"("track_index":1,"device_path_segments":[{"kind":"devices","index":0}],"device_path_key":"k"},)"
      R"("title_instance_ordinal":2,"plugin_instance_key":"k"}],"duplicate_topology":{"n":[1,{"m":null}]},)"
      R"("duplicate_groups":[{"track_group":"t","track_index":1,"title_key":"r","instance_locators":[],)"
      R"("instance_keys":["k"],"open_mask":[1]}],"displays":[{"frame":{"x":0,"y":0,"width":1440,)"
      R"("height":900},"usable":{"x":0,"y":25,"width":1440,"height":805}}]})";
  for (const auto& text : both_roads(R"({"scopes":{"s":{"snapshots":{"k":)" + layout + "}}}}")) {
    SCOPED_TRACE(text);
    const auto result = snapshots_from_state_blob(text);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(result->size(), 1u);
    const auto standalone = read_layout_snapshot(layout);
    ASSERT_TRUE(standalone.has_value()) << standalone.error().message;
    EXPECT_EQ(result->front(), *standalone);
    // duplicate_topology is held as arbitrary JSON and written back unchanged, nested null
    // included.
    EXPECT_EQ(to_json(result->front())["duplicate_topology"],
              nlohmann::json::parse(R"({"n":[1,{"m":null}]})"));
    ASSERT_TRUE(result->front().displays.has_value());
    EXPECT_EQ(result->front().displays->at(0).usable, (DisplayRect{0, 25, 1440, 805}));
  }
}

}  // namespace
}  // namespace tessaframe::core
