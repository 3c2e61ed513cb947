/*
 * Tests plan_recall, which turns a saved layout and the current window listing into a restore
 * list, a list of titles to close, an open plan of plug-in windows to reopen, and the set of title
 * keys held more than once. Builders make plug-in windows with matching metadata, plain windows,
 * and open windows, all with ids of the form app:title:ordinal. Table cases compare the plan's
 * lists by title, while separate tests check that whole records pass through and that every
 * metadata error is reported.
 */
#include "ipc/commands/recall/recall_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "util/text.hpp"

namespace tessaframe::ipc::commands {
namespace {

using core::LayoutWindowState;
using core::WindowInfo;

constexpr const char* kLive = "Ableton Live 12 Suite";

// A plug-in window with valid metadata.
LayoutWindowState plugin(std::string title, std::string key, std::uint32_t ordinal,
                         std::string app = kLive) {
  LayoutWindowState w;
  w.window_id = app + ":" + title + ":" + std::to_string(ordinal);
  w.app_name = std::move(app);
  w.title = std::move(title);
  w.device_locator.emplace();
  w.device_locator->device_path_key = std::string(util::trim(key));
  w.plugin_instance_key = std::move(key);
  w.title_instance_ordinal = ordinal;
  return w;
}

LayoutWindowState plain(std::string title, std::string app = kLive) {
  LayoutWindowState w;
  w.window_id = app + ":" + title + ":0";
  w.app_name = std::move(app);
  w.title = std::move(title);
  return w;
}

WindowInfo open(std::string title, std::string app = kLive) {
  WindowInfo w;
  w.id = app + ":" + title + ":0";
  w.app_name = std::move(app);
  w.title = std::move(title);
  return w;
}

core::LayoutSnapshot layout_of(std::vector<LayoutWindowState> windows) {
  core::LayoutSnapshot layout;
  layout.windows = std::move(windows);
  return layout;
}

// What matters of an open-plan window: title, instance key and ordinal.
using Planned = std::tuple<std::string, std::optional<std::string>, std::optional<std::uint32_t>>;

std::vector<Planned> planned(const std::vector<LayoutWindowState>& windows) {
  std::vector<Planned> out;
  for (const auto& w : windows)
    out.emplace_back(w.title, w.plugin_instance_key, w.title_instance_ordinal);
  return out;
}

std::vector<std::string> titles(const std::vector<LayoutWindowState>& windows) {
  std::vector<std::string> out;
  for (const auto& w : windows) out.push_back(w.title);
  return out;
}

struct PlanCase {
  const char* name = "";
  std::vector<LayoutWindowState> layout{};
  std::vector<WindowInfo> open{};
  std::vector<std::string> restore{};  // titles, in layout order
  std::vector<std::string> close{};
  std::vector<Planned> open_plan{};
  std::unordered_set<std::string> duplicate_keys{};
};

TEST(RecallPlanTest, PlansClosesAndOpens) {
  // Rows show that open Live plug-in windows whose title key the layout lacks are closed; a key
  // held once with several open windows keeps the last listed and closes the rest; and a
  // duplicated key closes every matching open window and reopens all its layout entries. Those
  // entries are sorted by trimmed, case-folded instance key and renumbered from 0, with ties kept
  // in layout order. close_list is sorted by bytes, so "Z" comes before "z" and a UTF-8 "É" after
  // both. Windows of other apps are ignored.
  const PlanCase cases[] = {
      {.name = "only non-plug-in Live windows: every open plug-in window closes",
       .layout = {plain("Session View"), plain("Max Console", "Max")},
       .open = {open("Session View"), open("2-Bass/Synth"), open("1-Audio/Reverb"),
                open("Notes/Todo", "TextEdit")},
       .restore = {"Session View"},
       .close = {"1-Audio/Reverb", "2-Bass/Synth"}},
      {.name = "key held once and open once: placed, nothing to open",
       .layout = {plugin("1-Audio/Reverb", "k1", 0)},
       .open = {open("1-Audio / Reverb")},  // same key, other spelling
       .restore = {"1-Audio/Reverb"}},
      {.name = "key held once, not open: handed to the device",
       .layout = {plugin("1-Audio/Reverb", "k1", 3)},
       .restore = {"1-Audio/Reverb"},
       .open_plan = {{"1-Audio/Reverb", "k1", 3}}},
      {.name = "key held once, two open: the first listed closes",
       .layout = {plugin("1-Audio/Reverb", "k1", 0)},
       .open = {open("1-Audio/\u00a0Reverb"), open("1-Audio/Reverb")},
       .restore = {"1-Audio/Reverb"},
       .close = {"1-Audio/\u00a0Reverb"}},
      {.name = "key held once, three open: the first two close",
       .layout = {plugin("1-Audio/Reverb", "k1", 0)},
       .open = {open("1-audio/reverb"), open("1-Audio/Reverb"), open("1-AUDIO/REVERB")},
       .restore = {"1-Audio/Reverb"},
       .close = {"1-Audio/Reverb", "1-audio/reverb"}},
      {.name = "duplicate title: all open ones close, all reopen in instance-key order",
       .layout = {plugin("1-Audio/Comp", "B", 0), plugin("1-Audio/Comp", "a", 1)},
       .open = {open("1-Audio/Comp"), open("1-Audio / Comp"), open("1-Audio/Comp")},
       .restore = {"1-Audio/Comp", "1-Audio/Comp"},
       .close = {"1-Audio / Comp", "1-Audio/Comp", "1-Audio/Comp"},
       .open_plan = {{"1-Audio/Comp", "a", 0}, {"1-Audio/Comp", "B", 1}},
       .duplicate_keys = {"1-audio/comp"}},
      {.name = "duplicate order: keys trimmed and folded, ties keep layout order",
       .layout = {plugin("X/Y", "B", 7), plugin("X/Y", "A", 7), plugin("X/Y", " a", 7)},
       .restore = {"X/Y", "X/Y", "X/Y"},
       .open_plan = {{"X/Y", "A", 0}, {"X/Y", " a", 1}, {"X/Y", "B", 2}},
       .duplicate_keys = {"x/y"}},
      {.name = "listing failed: nothing closes, every plug-in window opens",
       .layout = {plain("Session View"), plugin("1-Audio/Comp", "a", 0),
                  plugin("2-Bass/Synth", "s", 0), plugin("1-Audio/Comp", "b", 1)},
       .restore = {"Session View", "1-Audio/Comp", "2-Bass/Synth", "1-Audio/Comp"},
       .open_plan = {{"1-Audio/Comp", "a", 0}, {"1-Audio/Comp", "b", 1}, {"2-Bass/Synth", "s", 0}},
       .duplicate_keys = {"1-audio/comp"}},
      {.name = "several keys at once; close list sorted by bytes",
       .layout = {plugin("2-Bass/Synth", "s", 0),   // open once: stays
                  plugin("3-Keys/Piano", "p", 0),   // not open: opens
                  plain("Arrangement"),             // placed only
                  plugin("1-Audio/Comp", "c2", 1),  // duplicate
                  plugin("1-Audio/Comp", "c1", 0),
                  plugin("Other/Win", "o", 0, "Finder")},  // not Live: ignored
       .open = {open("\u00c9cho/Delay"), open("2-Bass/Synth"), open("1-Audio/Comp"),
                open("zeta/Limiter"), open("Zeta/Limiter"), open("Other/Win", "Finder"),
                open("Session View")},
       .restore = {"2-Bass/Synth", "3-Keys/Piano", "Arrangement", "1-Audio/Comp", "1-Audio/Comp"},
       .close = {"1-Audio/Comp", "Zeta/Limiter", "zeta/Limiter", "\u00c9cho/Delay"},
       .open_plan = {{"3-Keys/Piano", "p", 0},
                     {"1-Audio/Comp", "c1", 0},
                     {"1-Audio/Comp", "c2", 1}},
       .duplicate_keys = {"1-audio/comp"}},
      {.name = "Live found by window id or by stored name",
       .layout = {[] {
                    auto w = plain("By Id", "Max");
                    // A Live id outweighs the stored app name Max, so this window is restored.
                    w.window_id = "Live:By Id:0";
                    return w;
                  }(),
                  [] {
                    auto w = plain("By Name");
                    // The id cannot be decoded, so the stored Live app name decides.
                    w.window_id = "mock-window-1";  // undecodable
                    return w;
                  }(),
                  [] {
                    auto w = plain("Id Says Max");
                    // The id names Max but the stored app is Live; either one naming Live keeps
                    // the window, while "Neither" is left out.
                    w.window_id = "Max:Id Says Max:0";
                    return w;
                  }(),
                  plain("Neither", "Max")},
       .restore = {"By Id", "By Name", "Id Says Max"}},
      {.name = "empty layout, nothing open", .layout = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_recall(layout_of(c.layout), c.open);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(titles(plan->restore_list), c.restore);
    EXPECT_EQ(plan->close_list, c.close);
    EXPECT_EQ(planned(plan->open_plan), c.open_plan);
    EXPECT_EQ(plan->duplicate_keys, c.duplicate_keys);
  }
}

// Restore entries are the layout records unchanged, stored ordinal 4 included. The open plan
// copies are renumbered: "B" sorts after "a" once case-folded, so first lands at index 1 with
// ordinal 1.
TEST(RecallPlanTest, RestoreListKeepsStoredOrdinalsAndWholeRecords) {
  auto first = plugin("1-Audio/Comp", "B", 4);
  first.x = 12.5;
  first.visible = true;
  first.desired_open_state = false;
  const auto second = plugin("1-Audio/Comp", "a", 9);
  const auto plan = plan_recall(layout_of({first, second}), {});
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->restore_list.size(), 2u);
  EXPECT_EQ(plan->restore_list[0], first);
  EXPECT_EQ(plan->restore_list[1], second);
  ASSERT_EQ(plan->open_plan.size(), 2u);
  auto renumbered = first;
  renumbered.title_instance_ordinal = 1;
  EXPECT_EQ(plan->open_plan[1], renumbered);
}

// Only Live plug-in windows are validated and numbered from 0 among themselves, so the Piano
// window is #1. Every failure is listed, joined with " | ", rather than only the first.
TEST(RecallPlanTest, MissingMetadataNamesEveryFailingPluginWindow) {
  auto no_locator = plugin("1-Audio/Reverb", "r", 0);
  no_locator.device_locator.reset();
  auto no_ordinal = plugin("2-Bass/Synth", "s", 0);
  no_ordinal.title_instance_ordinal.reset();
  auto not_live = plugin("Other/Win", "o", 0, "Finder");
  not_live.device_locator.reset();

  const auto plan = plan_recall(layout_of({plain("Session View"), not_live, no_locator,
                                           plugin("3-Keys/Piano", "p", 0), no_ordinal}),
                                std::vector{open("9-Gone/Old")});
  ASSERT_FALSE(plan.has_value());
  // Counted among the Live plug-in windows only; non-plug-in and foreign windows are not checked.
  EXPECT_EQ(plan.error(),
            "#0 title='1-Audio/Reverb': missing device_locator | "
            "#2 title='2-Bass/Synth': missing title_instance_ordinal");
}

}  // namespace
}  // namespace tessaframe::ipc::commands
