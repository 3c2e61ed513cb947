/*
 * Checks how BundleManifest turns the export time, an optional app version and per-artifact
 * outcomes into JSON text, and how format_manifest_time prints a timestamp. Every manifest here is
 * built at the shared fixed wall time, so generated_at_utc is known ahead. The first test compares
 * the whole rendered text, which pins key order, two-space indentation and the trailing newline.
 */
#include "diagnostics/bundle_manifest.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "unit/diagnostics/bundle_test_support.hpp"

namespace tessaframe::diagnostics {
namespace {

using namespace std::chrono;

// Entries render in the order they were marked. The ok entry gets no message key, the error entry
// keeps its message unchanged, and a missing version renders as null.
TEST(BundleManifestTest, RendersFieldsInTheirOwnOrderAndOmitsMessagesOfOkEntries) {
  BundleManifest manifest(testing::fixed_wall_time(), std::nullopt);
  manifest.mark_ok("helper/logs/tessaframe-helper-buffer.jsonl");
  manifest.mark_error("runtime/health.json", "curl failed for 'runtime/health.json' (exit code 7): x");
  const auto text = manifest.render();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"bundle_format_version\": 1,\n"
            "  \"generated_at_utc\": \"2024-05-01T09:30:00.250+00:00\",\n"
            "  \"app_version\": null,\n"
            "  \"artifacts\": [\n"
            "    {\n"
            "      \"path\": \"helper/logs/tessaframe-helper-buffer.jsonl\",\n"
            "      \"status\": \"ok\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"runtime/health.json\",\n"
            "      \"status\": \"error\",\n"
            "      \"message\": \"curl failed for 'runtime/health.json' (exit code 7): x\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(BundleManifestTest, AVersionIsTextAndBrokenUtf8InMessagesCannotStopTheManifest) {
  BundleManifest manifest(testing::fixed_wall_time(), "1.4.2");
  // The path ends in the lone byte 0xff, which is not valid UTF-8; render must still return text
  // instead of failing.
  manifest.mark_error("notes/m4l_debug_capture.txt", "failed creating '/tmp/\xff'");
  const auto text = manifest.render();
  ASSERT_TRUE(text.has_value());
  const auto value = nlohmann::json::parse(*text);
  EXPECT_EQ(value["app_version"], "1.4.2");
  // The bad byte comes back as U+FFFD, the Unicode replacement character, in UTF-8, and the rest
  // of the message is kept.
  EXPECT_EQ(value["artifacts"][0]["message"], "failed creating '/tmp/\xEF\xBF\xBD'");
}

TEST(BundleManifestTest, TimesUseTheZeroOffsetAndOnlyTheDigitsTheyNeed) {
  const auto base = util::Timestamp(sys_days(2024y / May / 1) + 9h + 30min);
  // Fractional seconds appear in groups of three digits, just enough to hold the offset: none for
  // a whole second, three for 250 ms, six for 1 µs and nine for 7 ns.
  const std::pair<nanoseconds, std::string_view> cases[] = {
      {0ns, "2024-05-01T09:30:00+00:00"},
      {250ms, "2024-05-01T09:30:00.250+00:00"},
      {1us, "2024-05-01T09:30:00.000001+00:00"},
      {7ns, "2024-05-01T09:30:00.000000007+00:00"},
  };
  for (const auto& [offset, expected] : cases) {
    EXPECT_EQ(format_manifest_time(base + offset), expected);
  }
}

}  // namespace
}  // namespace tessaframe::diagnostics
