/*
 * Tests ax::live_window_outline, which describes the simulated Live window as JSON. It checks the
 * fields shown for wrench-like controls, the 80-character cut on long titles, and the truncated
 * flag and element count when depth or element limits stop the walk early.
 */
#include "platform/ax/window_outline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using ::testing::HasSubstr;

class WindowOutlineTest : public AxTest {};

// The outline names what a wrench looks like (role, texts, value type) and
// stays within its bounds on a large tree.
TEST_F(WindowOutlineTest, ShowsTheWrenchesAndKeepsToItsBounds) {
  // With no Live application on the simulated desktop, the outline's live entry is null.
  EXPECT_EQ(ax::live_window_outline(api())["live"], nullptr);

  const NodeId main = add_live_with_main();
  const NodeId chain = desktop().add_device_chain(main);
  for (int i = 0; i < 4; ++i) {
    desktop().add_plugin_device(chain, {.window_title = std::to_string(i) + "-Track/Plugin"});
  }
  // A 100-character title, used to show that titles are cut to exactly 80 characters.
  desktop().add_control(main, {.title = std::string(100, 'x')});

  const nlohmann::json whole = ax::live_window_outline(api());
  EXPECT_EQ(whole["live"]["hidden"], false);
  const nlohmann::json& tree = whole["main_window"]["tree"];
  EXPECT_EQ(tree["title"], "Demo Set");
  EXPECT_EQ(tree["frame"], nlohmann::json({0, 25, 1440, 875}));
  // The default limits are large enough for this tree, so the whole outline is not truncated.
  EXPECT_FALSE(whole["main_window"]["truncated"].get<bool>());
  const std::string text = whole.dump();
  EXPECT_THAT(text, HasSubstr(R"("description":"Show plug-in window")"));
  EXPECT_THAT(text, HasSubstr(R"("role":"AXCheckBox")"));
  EXPECT_THAT(text, HasSubstr(R"("value_type":"number")"));
  EXPECT_THAT(text, HasSubstr("\"title\":\"" + std::string(80, 'x') + "\""));
  EXPECT_THAT(text, ::testing::Not(HasSubstr(std::string(81, 'x'))));

  // Either limit alone stops the walk before it reaches the chain's check boxes. It sets truncated
  // and reports fewer elements than the unlimited outline.
  for (const ax::OutlineLimits limits : {ax::OutlineLimits{.max_depth = 1},
                                         ax::OutlineLimits{.max_elements = 3}}) {
    const nlohmann::json cut = ax::live_window_outline(api(), limits);
    EXPECT_TRUE(cut["main_window"]["truncated"].get<bool>());
    EXPECT_LT(cut["main_window"]["elements"].get<std::size_t>(),
              whole["main_window"]["elements"].get<std::size_t>());
    EXPECT_THAT(cut.dump(), ::testing::Not(HasSubstr("AXCheckBox")));
  }
}

}  // namespace
}  // namespace tessaframe::platform::testing
