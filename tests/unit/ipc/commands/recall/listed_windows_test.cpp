#include "ipc/commands/recall/listed_windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaframe::ipc::commands {
namespace {

core::WindowInfo listed(std::string app, std::string title, double x) {
  return core::WindowInfo{.id = app + ":" + title, .app_name = std::move(app),
                          .title = std::move(title), .x = x};
}

// The preview meets the application the recall would: the music
// application's name never takes an "Olive" listed before it, and another
// name takes an exact one before a containing one.
TEST(ListedWindowsTest, TakesTheApplicationTheLayerWouldAsk) {
  ListedWindows windows({listed("Olive", "1-Audio/Reverb", 1), listed("Notes Extra", "List", 2),
                         listed("Live", "1-Audio/Reverb", 3), listed("Notes", "List", 4)});
  const auto live = windows.find("Live", "1-Audio/Reverb", 0);
  ASSERT_TRUE(live.has_value()) << live.error();
  EXPECT_EQ((*live)->x, 3);
  const auto notes = windows.find("notes", "List", std::nullopt);
  ASSERT_TRUE(notes.has_value()) << notes.error();
  EXPECT_EQ((*notes)->x, 4);

  EXPECT_TRUE(windows.close("1-Audio/Reverb"));
  EXPECT_FALSE(windows.find("Live", "1-Audio/Reverb", 0).has_value());
  EXPECT_TRUE(windows.find("Olive", "1-Audio/Reverb", 0).has_value());
}

}  // namespace
}  // namespace tessaframe::ipc::commands
