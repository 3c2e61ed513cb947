#include "core/music_app.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaframe::core {
namespace {

// The three rules side by side: the same name can be the music application to
// one and not to another, and each difference below is meant.
TEST(MusicAppTest, TheThreeRulesSideBySide) {
  struct Case {
    std::string_view name;
    std::string_view bundle;  // for the running-application rule
    bool layout_name;         // is_live_app_name
    bool running;             // is_live_running_application
    bool lookup;              // app_name_matches_loosely(name, "Live")
  };
  const Case cases[] = {
      {"Live", "x", true, true, true},
      {"LIVE", "x", true, true, true},
      {" Live ", "x", true, false, true},  // only layouts trim
      {"Ableton Live 12 Suite", "x", true, true, true},
      {"ABLETON", "x", true, false, false},
      {"Ableton Push", "x", true, false, false},
      {"\u00a0live\u3000", "x", true, false, true},  // Unicode white space is trimmed
      {"Studio", "com.ableton.live", false, true, false},
      {"Live Recorder", "x", false, false, true},
      {"Live 12", "x", false, false, true},
      {"Livestream", "x", false, false, true},
      {"Olive", "x", false, false, true},
      {"Li", "x", false, false, true},  // contained in the name asked for
      {"Max", "x", false, false, false},
      {"", "x", false, false, true},  // running names are never blank (discovery skips them)
      {"   ", "x", false, false, false},
      {"L\u0130ve", "x", false, false, false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + std::string(c.bundle));
    EXPECT_EQ(is_live_app_name(c.name), c.layout_name);
    EXPECT_EQ(is_live_running_application(c.name, c.bundle), c.running);
    EXPECT_EQ(app_name_matches_loosely(c.name, kLiveLookupName), c.lookup);
  }
}

TEST(MusicAppTest, LookupTrimsAndFoldsTheNameAskedFor) {
  EXPECT_TRUE(app_name_matches_loosely("Max", "  MAX  "));
  EXPECT_TRUE(app_name_matches_loosely("Max", "max for live"));
  EXPECT_FALSE(app_name_matches_loosely("Notes", " Nope "));
}

}  // namespace
}  // namespace tessaframe::core
