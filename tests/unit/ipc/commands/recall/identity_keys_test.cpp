/*
 * Tests the title and key rules used to match plug-in windows: what counts as a plug-in title, how
 * one part of a title is canonicalised, how a whole title is split at its first slash, and which
 * metadata problem validation reports first. Every test is a table of inputs and expected outputs,
 * so each row records one rule of the functions under test.
 */
#include "ipc/commands/recall/identity_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaframe::ipc::commands {
namespace {

// Any slash makes a plug-in title, even " / ". is_live_plugin_window also depends on the app, so a
// slash title under Finder is rejected.
TEST(IdentityKeysTest, PluginWindowTitlesAndLivePluginWindows) {
  EXPECT_TRUE(is_plugin_window_title("1-Audio/Reverb"));
  EXPECT_TRUE(is_plugin_window_title(" / "));
  EXPECT_FALSE(is_plugin_window_title("Max for Live"));
  EXPECT_FALSE(is_plugin_window_title("Desktop"));
  EXPECT_FALSE(is_plugin_window_title(""));

  const auto window = [](std::string app, std::string title) {
    core::WindowInfo w;
    w.app_name = std::move(app);
    w.title = std::move(title);
    return w;
  };
  EXPECT_TRUE(is_live_plugin_window(window("Ableton Live 12", "1-Audio/Reverb")));
  EXPECT_FALSE(is_live_plugin_window(window("Ableton Live 12", "Session View")));
  EXPECT_FALSE(is_live_plugin_window(window("Finder", "Users/me")));
}

TEST(IdentityKeysTest, CanonicalTitleKeyParts) {
  struct Case {
    std::string_view part;
    std::string_view expected;
  };
  // Rows follow the order the rules apply: the leading name label is stripped once, then the
  // Unicode dashes fold to "-", then white-space runs collapse to one space, with spaces around a
  // dash removed and the result lowercased.
  const Case cases[] = {
      {"Name: Synth", "synth"},
      {"Foo", "foo"},
      {"", ""},
      {" \u3000 ", ""},
      // The name label: at least 5 bytes, "name" then one of " :,-", stripped once.
      {"name", "name"},
      {"name:", ""},
      {"Name-", ""},
      {"name,x", "x"},
      {"NAME -x", "-x"},
      {"name: name: x", "name: x"},
      {"named", "named"},
      {"name\u00a0x", "name x"},  // fifth byte starts a multi-byte space: no label
      {"name\u2010x", "name-x"},  // the label test runs before dashes are folded
      {"name:\u2003\u00a0 x", "x"},
      // Dashes U+2010..U+2015 fold to "-"; nothing else does.
      {"a\u2010b", "a-b"},
      {"a\u2011\u2012\u2013\u2014\u2015b", "a-----b"},
      {"a\u2016b", "a\u2016b"},
      {"a \u2212 b", "a \u2212 b"},  // minus sign is not a dash
      // White-space runs.
      {"a   b", "a b"},
      {"a - b", "a-b"},
      {"a -b", "a-b"},
      {"a- b", "a-b"},
      {"a \u2014 b", "a-b"},
      {"a\u00a0\u2014\u00a0b", "a-b"},
      {"a\u2003\u3000 \tb", "a b"},
      {"a -  - b", "a--b"},
      {"\u00a0- \u00a0a", "-a"},
      {"a\u200b b", "a\u200b b"},  // zero-width space is not white space
      // Multi-byte characters next to dashes and spaces stay whole.
      {"\u00c9 \u2014 \u00e9", "\u00c9-\u00e9"},
      {"\u00fc  -  \u00f6", "\u00fc-\u00f6"},
      {"\u65e5\u672c\u3000\u8a9e", "\u65e5\u672c \u8a9e"},
      {"\U0001F600\u2013\U0001F600", "\U0001F600-\U0001F600"},
      {"a\xFF b", "a\xFF b"},  // invalid bytes pass through
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.part));
    EXPECT_EQ(canonicalize_title_key_part(c.part), c.expected);
  }
}

TEST(IdentityKeysTest, TitleKeysSplitAtTheFirstSlash) {
  struct Case {
    std::string_view title;
    std::string_view expected;
  };
  // Each side of the first slash is canonicalised on its own, so "Name: A / Name: B" loses both
  // labels, while a later slash is just a character of the second part.
  const Case cases[] = {
      {"1-Audio / Reverb 2", "1-audio/reverb 2"},
      {"Bass \u2014 Track/Name-OTT", "bass-track/ott"},
      {"Name-Foo/Bar", "foo/bar"},
      {"named/x", "named/x"},
      {"a \u2013 b/c", "a-b/c"},
      {"Foo/", "foo/"},
      {" /x", "/x"},
      {"a/b / c", "a/b / c"},  // only the first slash splits
      {"Name: A / Name: B", "a/b"},
      {"Foo", "foo"},
      {"  ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title));
    EXPECT_EQ(normalize_plugin_window_title_key(c.title), c.expected);
  }
}

// Checks run in a fixed order and only the first failure is returned; a key made only of white
// space, Unicode spaces included, counts as missing. The key is trimmed and the path key is not
// before a case-sensitive comparison, so a padded key passes while a padded path key fails.
TEST(IdentityKeysTest, PluginMetadataValidationReportsTheFirstProblem) {
  const auto window = [](std::optional<std::string> device_path_key, std::optional<std::string> key,
                         std::optional<std::uint32_t> ordinal) {
    core::LayoutWindowState w;
    w.title = "1-Audio/Reverb";
    // Without a path key there is no device_locator at all, which is the first thing checked.
    if (device_path_key) {
      w.device_locator.emplace();
      w.device_locator->device_path_key = *device_path_key;
    }
    w.plugin_instance_key = std::move(key);
    w.title_instance_ordinal = ordinal;
    return w;
  };
  struct Case {
    std::string_view name;
    core::LayoutWindowState window;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"nothing", window(std::nullopt, std::nullopt, std::nullopt), "missing device_locator"},
      {"no key", window("k", std::nullopt, 0), "missing plugin_instance_key"},
      {"blank key", window("k", " \u00a0", 0), "missing plugin_instance_key"},
      {"no ordinal", window("k", "k", std::nullopt), "missing title_instance_ordinal"},
      {"blank path key", window("\u3000", "k", 0), "device_locator.device_path_key is empty"},
      {"padded both", window(" k ", " k ", 0),
       "plugin_instance_key != device_locator.device_path_key (k !=  k )"},
      {"case differs", window("k", "K", 1),
       "plugin_instance_key != device_locator.device_path_key (K != k)"},
      {"padded key only", window("k", " k\t", 2), std::nullopt},
      {"valid", window("track:1/devices:0", "track:1/devices:0", 0), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(validate_plugin_window_metadata(c.window), c.expected);
  }
}

}  // namespace
}  // namespace tessaframe::ipc::commands
