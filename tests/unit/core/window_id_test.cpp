/*
 * Checks decode_window_id and make_window_id, which convert between app:title:index ids and an app
 * and title pair. The cases show a split at the first and the last colon, so a title may hold
 * colons. The app is trimmed while the title is kept exactly, and a blank title is made as
 * "Untitled".
 */
#include "core/window_id.hpp"

#include <gtest/gtest.h>

namespace tessaframe::core {
namespace {

TEST(WindowIdTest, Decoding) {
  struct Case {
    std::string_view id;
    std::optional<WindowId> expected;
  };
  // The last part may be empty, as in " Live :x:". An id needs two colons and an app that is not
  // blank, and an app of only a no-break space counts as blank.
  const Case cases[] = {
      {"Ableton Live:1-Audio/Filter: A:2", WindowId{"Ableton Live", "1-Audio/Filter: A"}},
      {"Ableton Live :Foo: Bar:3", WindowId{"Ableton Live", "Foo: Bar"}},
      {"Live::0", WindowId{"Live", ""}},
      {" Live :x:", WindowId{"Live", "x"}},
      {"Live: padded :3", WindowId{"Live", " padded "}},
      {"Live:Title", std::nullopt},
      {" :x:0", std::nullopt},
      {"\u00a0:x:0", std::nullopt},
      {"", std::nullopt},
      {"mock-window-1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    EXPECT_EQ(decode_window_id(c.id), c.expected);
  }
}

TEST(WindowIdTest, MadeIdsDecodeBackToTheListedWindow) {
  struct Case {
    std::string_view app;
    std::string_view title;
    std::size_t index;
    std::string_view id;
    WindowId decoded;
  };
  const Case cases[] = {
      {"Live", "1-Audio/Reverb", 3, "Live:1-Audio/Reverb:3", {"Live", "1-Audio/Reverb"}},
      {"Live", "a:b", 0, "Live:a:b:0", {"Live", "a:b"}},
      // A blank title is listed, and addressed, as "Untitled".
      {"Notes", " \t", 12, "Notes:Untitled:12", {"Notes", "Untitled"}},
      {"Notes", "", 1, "Notes:Untitled:1", {"Notes", "Untitled"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    // "a:b" with index 0 gives "Live:a:b:0", which decodes back to title "a:b" because only the
    // last colon ends the title.
    const std::string id = make_window_id(c.app, c.title, c.index);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(decode_window_id(id), c.decoded);
  }
}

}  // namespace
}  // namespace tessaframe::core
