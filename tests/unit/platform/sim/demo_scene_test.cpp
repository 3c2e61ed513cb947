// The demo scene driven through AxLayerOperations, as the helper binary does
// on hosts without the real window system.
#include "platform/sim/demo_scene.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/ax/operations.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The wrench check boxes under `element`, in tree order.
void collect_wrenches(ax::Api& api, ax::Ref element, std::vector<ax::CfOwned>& out) {
  // Recurses into every child, matches included, so the check boxes come out in depth-first tree
  // order and a wrench nested under a matched one is still found.
  for (ax::CfOwned& child : ax::attribute_ax_elements(api, element, ax::attr::kChildren)) {
    if (ax::attribute_string(api, child.get(), ax::attr::kDescription) ==
        "Show plug-in window") {
      out.push_back(child);
    }
    collect_wrenches(api, child.get(), out);
  }
}

// Presses wrench `index` of the music application's main window.
void press_wrench(ax::Api& api, std::size_t index) {
  // A failed ASSERT here returns only from this helper; the calling test carries on, already
  // marked as failed.
  auto app = ax::app_element_by_name(api, "Live");
  ASSERT_TRUE(app.has_value());
  ax::CfOwned main = ax::choose_main_live_window(api, app->get());
  std::vector<ax::CfOwned> wrenches;
  collect_wrenches(api, main.get(), wrenches);
  // Guards the indexing below: with fewer than index + 1 wrenches the helper stops before reading
  // past the end.
  ASSERT_GT(wrenches.size(), index);
  EXPECT_EQ(api.perform_action(wrenches[index].get(), ax::action::kPress), ax::kSuccess);
}

// Writes each window as "app: title" so a whole listing can be matched with one ElementsAre.
std::vector<std::string> titles(const std::vector<platform::ax::AxWindowInfo>& windows) {
  std::vector<std::string> out;
  for (const auto& w : windows) out.push_back(w.app_name + ": " + w.title);
  return out;
}

// ops_ is initialised when the fixture object is built, before SetUp runs, so it is bound to
// whatever desktop_ holds then; the scene is added to that desktop afterwards.
class DemoSceneTest : public AxTest {
 protected:
  void SetUp() override {
    AxTest::SetUp();
    sim::populate_demo_scene(desktop());
  }
  ax::AxLayerOperations ops_{desktop_};
};

TEST_F(DemoSceneTest, ListsTheMusicApplicationAndNotes) {
  const auto listed = ops_.list_windows_native();
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  // Both plug-in windows come before the main "Demo Set" window, and the Notes window comes last;
  // entry 0 is the focused one, and entry 2, the main window, is 1440 wide.
  EXPECT_THAT(titles(*listed), ElementsAre("Live: 2-Keys/Chorus", "Live: 1-Audio/Reverb",
                                           "Live: Demo Set", "Notes: Shopping list"));
  EXPECT_TRUE((*listed)[0].focused);
  EXPECT_EQ((*listed)[2].width, 1440);
}

TEST_F(DemoSceneTest, OperationsActOnTheScene) {
  EXPECT_EQ(ops_.close_live_window_by_title("1-Audio/Reverb"), true);
  // The first close removes the only window with that title, so the second finds none and reports
  // false.
  EXPECT_EQ(ops_.close_live_window_by_title("1-Audio/Reverb"), false);
  EXPECT_TRUE(
      ops_.set_window_bounds_by_app_title_ordinal("Live", "2-Keys/Chorus", 0u, 50, 60, 700, 400)
          .has_value());
  // Hiding the window here shows up in the description below as the "minimized" flag on the Notes
  // window.
  EXPECT_TRUE(ops_.set_window_visibility_by_app_title_ordinal("Notes", "Shopping list", {}, false)
                  .has_value());
  EXPECT_TRUE(ops_.focus_window_by_app_title("Notes", "Shopping list", std::nullopt).has_value());
  // Focusing the Notes window makes its application the active one, and in this scene that
  // application has process id 5151.
  EXPECT_EQ(desktop().active_pid(), 5151);

  const std::string picture = desktop().describe();
  EXPECT_THAT(picture, HasSubstr("window \"2-Keys/Chorus\" at 50,60 size 700x400"));
  // Closing the plug-in window leaves its device in the main window with the wrench turned off.
  EXPECT_THAT(picture, HasSubstr("device 0 \"1-Audio/Reverb\" wrench off\n"));
  EXPECT_THAT(picture,
              HasSubstr("window \"Shopping list\" at 200,120 size 500x400 main minimized"));
}

TEST_F(DemoSceneTest, SecondChorusOpensBesideTheFirst) {
  press_wrench(api(), 3);  // the closed "2-Keys/Chorus"
  // sleep_for lets 300ms pass on the desktop's clock, so the window opened by the press can appear
  // before the windows are counted.
  api().sleep_for(300ms);
  auto app = ax::app_element_by_name(api(), "Live");
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(ax::windows_for_title(api(), app->get(), "2-Keys/Chorus").size(), 2u);
}

TEST(DemoSceneRealClockTest, PluginWindowOpensByItselfAfterThePress) {
  // Built outside the fixture so the desktop runs on real time; the same object then serves as the
  // Api through its base class.
  const std::shared_ptr<sim::SimDesktop> desktop = sim::make_demo_scene();
  const std::shared_ptr<ax::Api> api = desktop;
  EXPECT_THAT(sim::describe_desktop(*desktop), HasSubstr("window \"Demo Set\" at 0,25 size 1440x875"));
  press_wrench(*api, 1);  // "1-Audio/Delay"
  // Nothing sleeps on the desktop's behalf: the window shows up by time alone.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool opened = false;
  // Polls for up to five real seconds and yields between tries, because the window appears only
  // once enough wall time has passed.
  while (!opened && std::chrono::steady_clock::now() < deadline) {
    // The application and window handles are made fresh on each pass and released at its end,
    // which the reference checks after the loop rely on.
    auto app = ax::app_element_by_name(*api, "Live");
    ASSERT_TRUE(app.has_value());
    opened = static_cast<bool>(ax::find_window_for_title(*api, app->get(), "1-Audio/Delay"));
    if (!opened) std::this_thread::yield();
  }
  EXPECT_TRUE(opened);
  // Every handle from the press and the polling has been dropped by now, so none may be
  // outstanding and no release may have been faulty.
  EXPECT_EQ(desktop->outstanding_references(), 0u);
  EXPECT_TRUE(desktop->reference_faults().empty());
}

}  // namespace
}  // namespace tessaframe::platform::testing
