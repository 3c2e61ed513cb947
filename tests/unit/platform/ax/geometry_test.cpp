/*
 * Tests setting bounds, position, visibility, focus and closing windows through the accessibility
 * API over a simulated desktop with a virtual clock. AxGeometryTest adds the Notes application
 * lazily; many cases build their own SimDesktop, set window quirks or call faults on it, and reach
 * it through api_over(). Beyond the final window state, the tests check write counts, virtual
 * elapsed time, application round trips and exact error texts. They also check that every element
 * reference is released and that no reference fault was recorded.
 */
#include "platform/ax/geometry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/ax/recall_fast.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace ax;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Joins copies of the item with "; ": repeat("e", 3) gives "e; e; e", and zero copies give "". The
// expected error lists below use it for 8 position errors or 4 size errors.
std::string repeat(const std::string& item, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i > 0 ? "; " : "") + item;
  return out;
}

class AxGeometryTest : public AxTest {
 protected:
  // Notes with one window at (10,20) 300x200.
  NodeId add_notes_window(const std::string& title = "Shopping list") {
    // has_notes_ makes repeated calls add windows to the one Notes application instead of adding
    // the application again.
    if (!has_notes_) add_app("Notes", kNotesPid);
    has_notes_ = true;
    return add_window(kNotesPid, title);
  }

  // Sets all four bounds on a Notes window; without an ordinal, the title alone picks the window.
  AxResult<void> set_bounds(std::string_view title, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h,
                            std::optional<std::uint32_t> ordinal = {}) {
    return set_window_bounds_by_app_title_ordinal(api(), "Notes", title, ordinal, x, y, w, h);
  }

  bool has_notes_ = false;
};

TEST(AxNumberFormsTest, TargetAndDebugForms) {
  // Target numbers always show one decimal. Debug numbers use the shortest form, with ".0" added
  // to whole values, keep the sign of -0.0, and switch to exponent form only for very small or
  // very large values (1e-05, 1e+300, but not 0.0001 or 100000).
  EXPECT_EQ(format_target_number(100), "100.0");
  EXPECT_EQ(format_target_number(-5), "-5.0");
  EXPECT_EQ(format_debug_number(812), "812.0");
  EXPECT_EQ(format_debug_number(37.5), "37.5");
  EXPECT_EQ(format_debug_number(0.1), "0.1");
  EXPECT_EQ(format_debug_number(-0.0), "-0.0");
  EXPECT_EQ(format_debug_number(100000), "100000.0");
  EXPECT_EQ(format_debug_number(-2560000.25), "-2560000.25");
  EXPECT_EQ(format_debug_number(0.0001), "0.0001");
  EXPECT_EQ(format_debug_number(1e-5), "1e-05");
  EXPECT_EQ(format_debug_number(1e300), "1e+300");
  EXPECT_EQ(format_debug_point(ax::Point{812, 37.5}), "CGPoint { x: 812.0, y: 37.5 }");
  EXPECT_EQ(format_debug_size(ax::Size{10, 20}), "CGSize { width: 10.0, height: 20.0 }");
  EXPECT_EQ(format_debug_point(std::nullopt), "None");
  EXPECT_EQ(format_debug_size(std::nullopt), "None");
}

// A bounds set that verifies at once writes the size once and the position twice, and takes 35 ms
// of virtual time, one attempt with no retry sleep.
TEST_F(AxGeometryTest, BoundsApplyAndVerifyOnTheFirstAttempt) {
  const NodeId w = add_notes_window();
  ASSERT_TRUE(set_bounds("Shopping list", 100, 50, 640, 480).has_value());
  const sim::WindowState state = desktop().window_state(w);
  EXPECT_EQ(state.position, (ax::Point{100, 50}));
  EXPECT_EQ(state.size, (ax::Size{640, 480}));
  EXPECT_EQ(state.size_writes, 1u);
  EXPECT_EQ(state.position_writes, 2u);
  EXPECT_EQ(elapsed_ms(), 35ms);
}

TEST_F(AxGeometryTest, TargetSizeIsAtLeastOnePoint) {
  struct Case {
    std::int32_t width, height;
    ax::Size expected;
  };
  // Each dimension is raised to at least 1 on its own: 0 x -5 becomes 1 x 1, -100 x 2 becomes 1 x
  // 2.
  const Case cases[] = {{0, -5, {1, 1}}, {1, 1, {1, 1}}, {-100, 2, {1, 2}}, {2, 0, {2, 1}}};
  const NodeId w = add_notes_window();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.expected.width) + "x" +
                 ::testing::PrintToString(c.expected.height));
    ASSERT_TRUE(set_bounds("Shopping list", 0, 0, c.width, c.height).has_value());
    EXPECT_EQ(desktop().window_state(w).size, c.expected);
  }
}

TEST_F(AxGeometryTest, MinimizedWindowIsRestoredBeforeItIsResized) {
  add_app("Notes", kNotesPid);
  const NodeId w = desktop().add_window(kNotesPid, {.title = "Shopping list", .minimized = true});
  // The window starts minimized; bounds written to it only hold if it is restored first.
  ASSERT_TRUE(set_bounds("Shopping list", 30, 40, 500, 600).has_value());
  const sim::WindowState state = desktop().window_state(w);
  EXPECT_FALSE(state.minimized);
  EXPECT_EQ(state.position, (ax::Point{30, 40}));
  EXPECT_EQ(state.size, (ax::Size{500, 600}));
}

// Restored from the Dock, a window flies for 500 ms, reads minimized
// meanwhile, and lands where it was, undoing bounds written during the
// flight. Every placement waits for it to land (at most 600 ms) before its
// first write, in both recall strategies and after an opening.
TEST_F(AxGeometryTest, ARestoreFromTheDockIsWaitedForBeforeTheBoundsAreWritten) {
  struct Case {
    const char* name;
    std::function<bool()> place;  // true: reported placed
  };
  const Case cases[] = {
      {"written",
       [this] { return set_bounds("Shopping list", 30, 40, 500, 600).has_value(); }},
      {"after an opening",
       [this] {
         const ax::CfOwned app = api().create_application(kNotesPid);
         const ax::CfOwned w = find_window_for_title(api(), app.get(), "Shopping list");
         return apply_bounds_if_requested(api(), w.get(), 30, 40, 500, 600);
       }},
      {"fast",
       [this] {
         const std::vector<WindowPlacement> placements = {
             {.window = {"Notes", "Shopping list", std::nullopt}, .x = 30, .y = 40, .width = 500, .height = 600}};
         const auto placed = FastRecall(api()).place(placements);
         // The fast path counts as placed only when both its bounds result and its visibility
         // result are present.
         return placed[0].bounds.has_value() && placed[0].visibility.has_value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh virtual-clock desktop for each case, so the clock and windows of the previous case
    // do not carry over.
    desktop_ = std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
    add_app("Notes", kNotesPid);
    const NodeId w = desktop().add_window(
        kNotesPid, {.title = "Shopping list", .position = {900, 700}, .size = {200, 100}, .minimized = true});
    desktop().set_window_quirks(w, {.deminiaturize_time = 500ms});
    const auto start = elapsed_ms();
    EXPECT_TRUE(c.place());
    // At least the 500 ms flight and under 700 ms: the wait of at most 600 ms plus one 35 ms
    // bounds attempt.
    EXPECT_GE(elapsed_ms() - start, 500ms);
    EXPECT_LT(elapsed_ms() - start, 700ms);
    // Waiting long after the landing exposes a late landing that would move the window back.
    api().sleep_for(1s);  // long after the landing
    const sim::WindowState state = desktop().window_state(w);
    EXPECT_FALSE(state.minimized);
    EXPECT_EQ(state.position, (ax::Point{30, 40}));
    EXPECT_EQ(state.size, (ax::Size{500, 600}));
  }
}

// Every failure runs exactly four attempts: 4 x 35 ms + 3 x 45 ms of sleep.
TEST_F(AxGeometryTest, BoundsThatNeverVerifyReportWhatHappened) {
  const std::string pos_error = "AXPosition set failed with code -25200";
  const std::string size_error = "AXSize set failed with code -25204";
  struct Case {
    std::string name;
    sim::WindowQuirks quirks;
    std::string expected;
  };
  // Each attempt writes the position twice and the size once, so four failing attempts collect 8
  // position errors and 4 size errors. When only the position fails, the text notes that the size
  // may have applied and gives the current geometry. Offsets of 3 and 2.5 points both fail
  // verification.
  const Case cases[] = {
      {"position refused, size taken",
       {.refuse_position = -25200},
       "AXPosition failed (size may have applied): " + repeat(pos_error, 8) +
           "; current_pos=CGPoint { x: 10.0, y: 20.0 } current_size=CGSize { width: 640.0, "
           "height: 480.0 }"},
      {"both refused",
       {.refuse_position = -25200, .refuse_size = -25204},
       "set_window_bounds failed; position_errors=[" + repeat(pos_error, 8) + "] size_errors=[" +
           repeat(size_error, 4) + "]"},
      {"position reported 3 points off",
       {.position_offset = {3, 3}},
       "set_window_bounds verification failed target_pos=(100.0,50.0) "
       "target_size=(640.0,480.0) current_pos=CGPoint { x: 103.0, y: 53.0 } "
       "current_size=CGSize { width: 640.0, height: 480.0 } position_errors=[] size_errors=[]"},
      {"position reported 2.5 points off on x only",
       {.position_offset = {2.5, 0}},
       "set_window_bounds verification failed target_pos=(100.0,50.0) "
       "target_size=(640.0,480.0) current_pos=CGPoint { x: 102.5, y: 50.0 } "
       "current_size=CGSize { width: 640.0, height: 480.0 } position_errors=[] size_errors=[]"},
      {"size refused, position taken",
       {.refuse_size = -25204},
       "set_window_bounds verification failed target_pos=(100.0,50.0) "
       "target_size=(640.0,480.0) current_pos=CGPoint { x: 100.0, y: 50.0 } "
       "current_size=CGSize { width: 300.0, height: 200.0 } position_errors=[] size_errors=[" +
           repeat(size_error, 4) + "]"},
      {"geometry unreadable",
       {.geometry_unreadable = true},
       "set_window_bounds verification failed target_pos=(100.0,50.0) "
       "target_size=(640.0,480.0) current_pos=None current_size=None position_errors=[] "
       "size_errors=[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Its own desktop per case, so elapsed() starts at zero: 4 x 35 ms + 3 x 45 ms = 275 ms.
    sim::SimDesktop desk;
    desk.add_application({.name = "Notes", .pid = kNotesPid});
    const NodeId w = desk.add_window(
        kNotesPid, {.title = "Shopping list", .position = {10, 20}, .size = {300, 200}});
    desk.set_window_quirks(w, c.quirks);
    const auto result = set_window_bounds_by_app_title_ordinal(api_over(desk), "Notes", "Shopping list", {},
                                                               100, 50, 640, 480);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AxError::failed(c.expected));
    EXPECT_EQ(desk.window_state(w).position_writes, 8u);
    EXPECT_EQ(desk.window_state(w).size_writes, 4u);
    EXPECT_EQ(desk.elapsed(), 275ms);
    // Every element reference taken during the retries must be released again, even on failure.
    EXPECT_EQ(desk.outstanding_references(), 0u);
    EXPECT_TRUE(desk.reference_faults().empty());
  }
}

TEST_F(AxGeometryTest, VerificationComparesEveryDimension) {
  // Each case is off in one dimension only: a check that skipped it would
  // report success.
  struct Case {
    std::string name;
    sim::WindowQuirks quirks;
    std::int32_t width, height;
  };
  // Target 300 x 200 equals the window's current size, so in each case only the named dimension
  // differs: a refused size leaves 300 x 200 against 640 or 480.
  const Case cases[] = {
      {"x", {.position_offset = {3, 0}}, 300, 200},
      {"y", {.position_offset = {0, 3}}, 300, 200},
      {"width", {.refuse_size = -25204}, 640, 200},
      {"height", {.refuse_size = -25204}, 300, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    desk.add_application({.name = "Notes", .pid = kNotesPid});
    const NodeId w = desk.add_window(
        kNotesPid, {.title = "Shopping list", .position = {10, 20}, .size = {300, 200}});
    desk.set_window_quirks(w, c.quirks);
    const auto result = set_window_bounds_by_app_title_ordinal(desk, "Notes", "Shopping list", {},
                                                               100, 50, c.width, c.height);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().text,
                ::testing::StartsWith("set_window_bounds verification failed"));
    EXPECT_EQ(desk.outstanding_references(), 0u);
  }
}

TEST_F(AxGeometryTest, PositionOnlyMovesAndLeavesTheSizeAlone) {
  const NodeId w = add_notes_window();
  ASSERT_TRUE(
      set_window_position_by_app_title_ordinal(api(), "Notes", "Shopping list", {}, 100, 50)
          .has_value());
  const sim::WindowState state = desktop().window_state(w);
  EXPECT_EQ(state.position, (ax::Point{100, 50}));
  EXPECT_EQ(state.size, (ax::Size{300, 200}));
  EXPECT_EQ(state.size_writes, 0u);
  EXPECT_EQ(state.position_writes, 2u);
  // Zero elapsed time: the 35 ms of a bounds attempt belongs to the size write, which a
  // position-only move never makes.
  EXPECT_EQ(elapsed_ms(), 0ms);  // no size write to wait for

  desktop().set_window_quirks(w, {.position_offset = {3, 0}});
  const auto off =
      set_window_position_by_app_title_ordinal(api(), "Notes", "Shopping list", {}, 1, 2);
  ASSERT_FALSE(off.has_value());
  // Position-only failures use the bounds error format, with "(unchanged)" as the target size.
  EXPECT_EQ(off.error(),
            AxError::failed("set_window_bounds verification failed target_pos=(1.0,2.0) "
                            "target_size=(unchanged) current_pos=CGPoint { x: 4.0, y: 2.0 } "
                            "current_size=CGSize { width: 300.0, height: 200.0 } "
                            "position_errors=[] size_errors=[]"));
  EXPECT_EQ(desktop().window_state(w).size_writes, 0u);
  EXPECT_EQ(set_window_position_by_app_title_ordinal(api(), "Notes", "Gone", {}, 1, 2).error(),
            AxError::not_found("window not found: Gone"));
}

TEST_F(AxGeometryTest, PositionWithinTwoPointsVerifies) {
  const NodeId w = add_notes_window();
  // Offsets of 2 points on each axis verify, while 2.5 points failed above, so the tolerance is 2
  // points.
  desktop().set_window_quirks(w, {.position_offset = {2, -2}});
  EXPECT_TRUE(set_bounds("Shopping list", 100, 50, 640, 480).has_value());
}

// On a Mac every call that reaches the application is a round trip to its
// process, and a recall makes these for every window it places. The counts
// are what the written steps ask for, so a value read twice, or read and not
// used, shows up here. With an ordinal the lookup reads "AXWindows" and then
// every window's title: 1 + W calls for W windows.
TEST_F(AxGeometryTest, ApplicationCallsOfPlacingOneWindow) {
  // Counts assume ordinal 0 with W windows of that application: lookup is 1 + W, so 2 for one
  // window and 5 for four. A verified bounds set is 2 + 1 + 5 = 8. A never-verified one is 2 + 1 +
  // 4 x 5 + 2 = 25. A never-verified position is 2 + 1 + 4 x 3 + 2 = 17. Showing a shown window
  // among four is 5 + 1 = 6 with no write, and hiding adds one write: 4.
  enum class Op { Bounds, PositionOnly, Show, Hide };
  // One bounds attempt: size write, two position writes, position and size
  // read back. One position-only attempt: two writes, position read back.
  constexpr std::size_t kBoundsAttempt = 5;
  constexpr std::size_t kPositionAttempt = 3;
  constexpr std::size_t kMinimizedRead = 1;
  constexpr std::size_t kFinalReads = 2;  // position and size for the error text
  struct Case {
    std::string name;
    Op op;
    std::size_t other_windows;
    bool minimized;
    sim::WindowQuirks quirks;
    std::size_t expected;
  };
  const Case cases[] = {
      {"bounds, verified at once", Op::Bounds, 0, false, {}, 2 + kMinimizedRead + kBoundsAttempt},
      {"bounds among four windows", Op::Bounds, 3, false, {}, 5 + kMinimizedRead + kBoundsAttempt},
      // The restore is written, then read back once: it has landed.
      {"bounds restore a minimized window first", Op::Bounds, 0, true, {},
       2 + kMinimizedRead + 1 + kMinimizedRead + kBoundsAttempt},
      {"bounds never verified", Op::Bounds, 0, false, {.refuse_position = -25200},
       2 + kMinimizedRead + 4 * kBoundsAttempt + kFinalReads},
      {"position only, verified at once", Op::PositionOnly, 0, false, {},
       2 + kMinimizedRead + kPositionAttempt},
      {"position only, never verified", Op::PositionOnly, 0, false, {.refuse_position = -25200},
       2 + kMinimizedRead + 4 * kPositionAttempt + kFinalReads},
      {"show a shown window among four", Op::Show, 3, false, {}, 5 + kMinimizedRead},
      {"hide a shown window", Op::Hide, 0, false, {}, 2 + kMinimizedRead + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    desk.add_application({.name = "Live", .pid = kLivePid});
    for (std::size_t i = 0; i < c.other_windows; ++i) {
      desk.add_window(kLivePid, {.title = "Other " + std::to_string(i)});
    }
    const NodeId w = desk.add_window(kLivePid, {.title = "1-Audio/Reverb",
                                                .position = {10, 20},
                                                .size = {300, 200},
                                                .minimized = c.minimized});
    desk.set_window_quirks(w, c.quirks);
    ax::Api& over = api_over(desk);
    // Counting the difference leaves out calls made while the desktop was built.
    const std::size_t before = desk.application_calls();
    switch (c.op) {
      case Op::Bounds:
        (void)set_window_bounds_by_app_title_ordinal(over, "Live", "1-Audio/Reverb", 0u, 100, 50,
                                                     640, 480);
        break;
      case Op::PositionOnly:
        (void)set_window_position_by_app_title_ordinal(over, "Live", "1-Audio/Reverb", 0u, 100,
                                                       50);
        break;
      case Op::Show:
      case Op::Hide:
        (void)set_window_visibility_by_app_title_ordinal(over, "Live", "1-Audio/Reverb", 0u,
                                                         c.op == Op::Show);
        break;
    }
    EXPECT_EQ(desk.application_calls() - before, c.expected);
    EXPECT_EQ(desk.outstanding_references(), 0u);
  }
}

TEST_F(AxGeometryTest, LenientBoundsAfterOpening) {
  struct Case {
    std::string name;
    sim::WindowQuirks quirks;
    std::optional<std::int32_t> x;
    bool expected;
    std::size_t position_writes;
  };
  // apply_bounds_if_requested retries with the strict per-attempt check (8 writes whenever it
  // misses), then accepts a final read within a looser margin: 3 points passes, 5 does not. A
  // missing coordinate skips all writes, and refused writes give false instead of an error.
  const Case cases[] = {
      {"applies and verifies", {}, 100, true, 2},
      {"a missing value leaves the window alone", {}, std::nullopt, false, 0},
      {"3 points off passes the final check", {.position_offset = {3, 3}}, 100, true, 8},
      {"5 points off does not", {.position_offset = {5, 0}}, 100, false, 8},
      {"refused writes are ignored", {.refuse_position = -25200}, 100, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    desk.add_application({.name = "Live", .pid = kLivePid});
    const NodeId id = desk.add_window(
        kLivePid, {.title = "1-Audio/Reverb", .position = {10, 20}, .size = {300, 200}});
    desk.set_window_quirks(id, c.quirks);
    {
      ax::Api& over = api_over(desk);
      ax::CfOwned app = over.create_application(kLivePid);
      ax::CfOwned window = find_window_for_title(over, app.get(), "1-Audio/Reverb");
      EXPECT_EQ(apply_bounds_if_requested(over, window.get(), c.x, 50, 640, 480), c.expected);
    }
    EXPECT_EQ(desk.window_state(id).position_writes, c.position_writes);
    EXPECT_EQ(desk.outstanding_references(), 0u);
  }
}

// 0 x 0 is a size that was never read: written, it would collapse the window
// to 1 x 1. Only the position moves, and the read-back has the window's size.
TEST_F(AxGeometryTest, LenientBoundsOfUnknownSizeMoveByPositionOnly) {
  sim::SimDesktop desk;
  desk.add_application({.name = "Live", .pid = kLivePid});
  const NodeId id = desk.add_window(
      kLivePid, {.title = "1-Audio/Reverb", .position = {10, 20}, .size = {300, 200}});
  std::optional<Rect> read;
  {
    ax::Api& over = api_over(desk);
    ax::CfOwned app = over.create_application(kLivePid);
    ax::CfOwned window = find_window_for_title(over, app.get(), "1-Audio/Reverb");
    // The optional Rect out-parameter receives the read-back geometry, here the moved position
    // with the untouched 300 x 200 size.
    EXPECT_TRUE(apply_bounds_if_requested(over, window.get(), 100, 50, 0, 0, &read));
  }
  EXPECT_EQ(desk.window_state(id).position.x, 100);
  EXPECT_EQ(desk.window_state(id).size.width, 300);
  EXPECT_EQ(desk.window_state(id).size_writes, 0u);
  EXPECT_EQ(read, (Rect{100, 50, 300, 200}));
  EXPECT_EQ(desk.outstanding_references(), 0u);
}

TEST_F(AxGeometryTest, VisibilityMinimizesOrRestoresOnlyWhenNeeded) {
  struct Case {
    std::string name;
    bool minimized;
    sim::WindowQuirks quirks;
    bool visible;
    AxResult<void> result;
    bool minimized_after;
  };
  // A write happens only when the minimized state must change. Hiding an already hidden window
  // succeeds although its write would be refused, and an unreadable state writes nothing and still
  // succeeds. Only a refused write that is actually made becomes an error.
  const Case cases[] = {
      {"show a shown window", false, {}, true, {}, false},
      {"hide a shown window", false, {}, false, {}, true},
      {"show a minimized window", true, {}, true, {}, false},
      {"hide a hidden window", true, {.refuse_minimized = -25200}, false, {}, true},
      {"unreadable state: no write", false, {.minimized_unreadable = true}, false, {}, false},
      {"refused write",
       false,
       {.refuse_minimized = -25204},
       false,
       std::unexpected(AxError::failed("AXMinimized set failed with code -25204")),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    desk.add_application({.name = "Notes", .pid = kNotesPid});
    const NodeId w =
        desk.add_window(kNotesPid, {.title = "Shopping list", .minimized = c.minimized});
    desk.set_window_quirks(w, c.quirks);
    EXPECT_EQ(
        set_window_visibility_by_app_title_ordinal(api_over(desk), "Notes", "Shopping list", {}, c.visible),
        c.result);
    EXPECT_EQ(desk.window_state(w).minimized, c.minimized_after);
    EXPECT_EQ(desk.outstanding_references(), 0u);
  }
}

// Ordinals are zero-based among windows sharing a title: 1 is the second window, and 2 is past the
// end and not found. Both windows start at the fixture's position (10,20).
TEST_F(AxGeometryTest, OrdinalPicksAmongSameTitledWindows) {
  add_app("Live", kLivePid);
  const NodeId first = add_window(kLivePid, "2-Keys/Chorus");
  const NodeId second = add_window(kLivePid, "2-Keys/Chorus");
  EXPECT_TRUE(
      set_window_bounds_by_app_title_ordinal(api(), "Live", "2-Keys/Chorus", 1u, 300, 310, 320, 330)
          .has_value());
  EXPECT_EQ(desktop().window_state(second).position, (ax::Point{300, 310}));
  EXPECT_EQ(desktop().window_state(first).position, (ax::Point{10, 20}));
  EXPECT_TRUE(set_window_visibility_by_app_title_ordinal(api(), "Live", "2-Keys/Chorus", 1u, false)
                  .has_value());
  EXPECT_TRUE(desktop().window_state(second).minimized);
  EXPECT_FALSE(desktop().window_state(first).minimized);
  EXPECT_EQ(set_window_bounds_by_app_title_ordinal(api(), "Live", "2-Keys/Chorus", 2u, 0, 0, 1, 1)
                .error(),
            AxError::not_found("window not found: 2-Keys/Chorus"));
}

TEST_F(AxGeometryTest, LookupErrorsOfEveryOperation) {
  add_notes_window();
  add_app("Broken", 400);
  // Application 400 exists by name, but its element cannot be created, which gives its own error
  // text.
  desktop().set_application_element_unavailable(400, true);
  using Op = std::function<std::optional<AxError>(std::string_view app, std::string_view)>;
  // Turns each operation's result into an optional error, so all four share one case table.
  auto error_of = [](const auto& result) -> std::optional<AxError> {
    if (result) return std::nullopt;
    return result.error();
  };
  const std::pair<std::string, Op> ops[] = {
      {"bounds",
       [&](auto app, auto title) {
         return error_of(set_window_bounds_by_app_title_ordinal(api(), app, title, {}, 1, 2, 3, 4));
       }},
      {"visibility",
       [&](auto app, auto title) {
         return error_of(set_window_visibility_by_app_title_ordinal(api(), app, title, {}, false));
       }},
      {"position",
       [&](auto app, auto title) {
         return error_of(set_window_position_by_app_title_ordinal(api(), app, title, {}, 1, 2));
       }},
      {"focus", [&](auto app,
                    auto title) { return error_of(focus_window_by_app_title(api(), app, title)); }},
  };
  struct Case {
    std::string_view app, title;
    AxError expected;
  };
  // A blank name counts as empty. "notes" finds the Notes application, so application names match
  // without regard to case, and the failure comes only from the missing window.
  const Case cases[] = {
      {"  ", "Shopping list", AxError::failed("app_name is empty")},
      {"Nope", "Shopping list", AxError::not_found("application not found: Nope")},
      {"Broken", "Shopping list",
       AxError::failed("failed to create AX application element for Broken")},
      {"Notes", "Missing", AxError::not_found("window not found: Missing")},
      {"notes", "untitled", AxError::not_found("window not found: untitled")},
  };
  for (const auto& [name, op] : ops) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + std::string(c.app) + "/" + std::string(c.title));
      EXPECT_EQ(op(c.app, c.title), c.expected);
    }
  }
}

// All five operations are refused with the same error, yet the prompt is requested only once, and
// no window is touched.
TEST_F(AxGeometryTest, WithoutPermissionEveryOperationFailsAndPromptsOnce) {
  const NodeId w = add_notes_window();
  desktop().set_trusted(false);
  const AxError expected = AxError::permission_denied(std::string(kAxPermissionMessage));
  EXPECT_EQ(set_bounds("Shopping list", 1, 2, 3, 4).error(), expected);
  EXPECT_EQ(set_window_visibility_by_app_title_ordinal(api(), "Notes", "Shopping list", {}, false)
                .error(),
            expected);
  EXPECT_EQ(focus_window_by_app_title(api(), "Notes", "Shopping list").error(), expected);
  EXPECT_EQ(close_live_window_by_title(api(), "Shopping list").error(), expected);
  EXPECT_EQ(list_windows_native(api()).error(), expected);
  EXPECT_EQ(desktop().prompt_requests(), 1u);
  EXPECT_EQ(desktop().window_state(w).size_writes, 0u);
}

TEST_F(AxGeometryTest, FocusBringsApplicationAndWindowForward) {
  add_app("Live", kLivePid, true);
  add_app("Notes", kNotesPid);
  const NodeId front = add_window(kNotesPid, "Front");
  const NodeId back = add_window(kNotesPid, "Back");
  // The lower-case title still finds "Back". Focusing it activates Notes, makes Back the main
  // window and moves it to the front, pushing Front to z-index 1.
  EXPECT_TRUE(focus_window_by_app_title(api(), "Notes", "back").has_value());
  EXPECT_EQ(desktop().active_pid(), kNotesPid);
  EXPECT_TRUE(desktop().window_state(back).main);
  EXPECT_EQ(desktop().window_state(back).z_index, 0u);
  EXPECT_EQ(desktop().window_state(front).z_index, 1u);
}

TEST_F(AxGeometryTest, CloseLiveWindowByTitle) {
  struct Case {
    std::string name;
    std::function<void(sim::SimDesktop&, NodeId window)> build;
    bool expected;
    bool closed;
  };
  // Only the first case gives the window a standard close button and attribute. The second has
  // neither, so the search goes through the children: it skips a button whose press fails and
  // presses a nested one. The third has no close control at all.
  const Case cases[] = {
      {"close button attribute", [](sim::SimDesktop&, NodeId) {}, true, true},
      {"close button found among the children",
       [](sim::SimDesktop& d, NodeId w) {
         // The attribute is missing and the first candidate refuses the press;
         // a nested one works.
         d.add_control(w, {.subrole = "AXCloseButton", .press = sim::PressBehavior::Fail});
         const NodeId group = d.add_control(w, {.role = "AXGroup"});
         d.add_control(group,
                       {.subrole = "AXCloseButton", .press = sim::PressBehavior::CloseWindow});
       },
       true, true},
      {"no close control", [](sim::SimDesktop&, NodeId) {}, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    // The full application name is not "Live", yet the close operation finds it; the check below
    // shows that Notes alone does not satisfy it.
    desk.add_application({.name = "Ableton Live 12 Suite", .pid = kLivePid});
    const bool standard = i == 0;
    const NodeId w = desk.add_window(
        kLivePid,
        {.title = "1-Audio/Reverb", .close_button = standard, .close_button_attribute = standard});
    c.build(desk, w);
    EXPECT_EQ(close_live_window_by_title(api_over(desk), "1-audio/reverb"), c.expected);
    EXPECT_EQ(desk.window_state(w).open, !c.closed);
    // A title with no window gives false, not an error.
    EXPECT_EQ(close_live_window_by_title(api_over(desk), "2-Keys/Chorus"), false);
    EXPECT_EQ(desk.outstanding_references(), 0u);
    EXPECT_TRUE(desk.reference_faults().empty());
  }
  // Live must be running.
  add_notes_window();
  EXPECT_EQ(close_live_window_by_title(api(), "1-Audio/Reverb").error(),
            AxError::not_found("application not found: Live"));
}

// A close control answered kAXErrorCannotComplete has been pressed, not
// confirmed: it is not pressed again through the search among the children,
// and the window counts as closed once it has gone (not when it is still
// there after the wait). Other codes keep their meaning: the search goes on.
TEST_F(AxGeometryTest, AnUnansweredCloseIsNotPressedTwice) {
  struct Case {
    std::string name;
    ax::Error answer;
    bool takes_effect;
    std::chrono::milliseconds effect_delay;
    bool expected;
    std::size_t presses;
  };
  // The wait for an unanswered press lies between 400 ms and 1500 ms: a window gone at 400 ms
  // counts as closed, one gone at 1500 ms does not, though it does close.
  const Case cases[] = {
      {"closed at once", ax::kErrorCannotComplete, true, 0ms, true, 1},
      {"closed a while later", ax::kErrorCannotComplete, true, 400ms, true, 1},
      {"closed after the wait", ax::kErrorCannotComplete, true, 1500ms, false, 1},
      {"never closed", ax::kErrorCannotComplete, false, 0ms, false, 0},
      {"refused", ax::kErrorFailure, false, 0ms, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    desk.add_application({.name = "Live", .pid = kLivePid});
    const NodeId w = desk.add_window(kLivePid, {.title = "1-Audio/Reverb"});
    const NodeId close = desk.close_button_of(w);
    desk.set_faults({.calls = {{.element = close,
                                .kind = sim::CallKind::Action,
                                .error = c.answer,
                                .takes_effect = c.takes_effect,
                                .effect_delay = c.effect_delay}}});
    EXPECT_EQ(close_live_window_by_title(api_over(desk), "1-Audio/Reverb"), c.expected);
    // Sleeping past every delay lets a late close land before the press count and the open state
    // are checked.
    desk.sleep_for(2s);
    EXPECT_EQ(desk.press_count(close), c.presses);
    EXPECT_EQ(desk.window_state(w).open, !c.takes_effect);
    EXPECT_EQ(desk.outstanding_references(), 0u);
  }
}

TEST_F(AxGeometryTest, CloseButtonSearchStopsEightLevelsDown) {
  for (int levels : {8, 9}) {
    SCOPED_TRACE(levels);
    sim::SimDesktop desk;
    desk.add_application({.name = "Live", .pid = kLivePid});
    const NodeId w = desk.add_window(
        kLivePid, {.title = "Deep", .close_button = false, .close_button_attribute = false});
    NodeId parent = w;
    // Builds a chain of groups; the button sits levels + 1 below the window.
    for (int i = 0; i < levels; ++i) parent = desk.add_control(parent, {.role = "AXGroup"});
    desk.add_control(parent,
                     {.subrole = "AXCloseButton", .press = sim::PressBehavior::CloseWindow});
    // The button sits levels + 1 below the window; depth 8 is the deepest
    // element whose children are looked at.
    EXPECT_EQ(close_live_window_by_title(api_over(desk), "Deep"), levels == 8);
    EXPECT_EQ(desk.outstanding_references(), 0u);
  }
}

TEST_F(AxGeometryTest, TwoOperationsRunOnDifferentThreadsAtOnce) {
  add_app("Live", kLivePid);
  const NodeId stubborn = add_window(kLivePid, "1-Audio/Reverb");
  desktop().set_window_quirks(stubborn, {.position_offset = {3, 3}});
  const NodeId willing = add_notes_window();
  // A default AxResult<void> holds a value, so b's loop starts, and each later pass runs only
  // while the previous set succeeded.
  AxResult<void> a, b;
  std::thread ta([&] {
    a = set_window_bounds_by_app_title_ordinal(api(), "Live", "1-Audio/Reverb", {}, 1, 2, 3, 4);
  });
  std::thread tb([&] {
    for (int i = 0; i < 20 && b.has_value(); ++i) {
      b = set_bounds("Shopping list", 100 + i, 50, 640, 480);
    }
  });
  ta.join();
  tb.join();
  EXPECT_THAT(a.error().text, ::testing::StartsWith("set_window_bounds verification failed"));
  EXPECT_TRUE(b.has_value());
  // 100 + 19 shows that all 20 sets on the Notes window succeeded while the other thread was
  // retrying, and 8 position writes on the stubborn window show that its four attempts all ran.
  EXPECT_EQ(desktop().window_state(willing).position, (ax::Point{119, 50}));
  EXPECT_EQ(desktop().window_state(stubborn).position_writes, 8u);
}

}  // namespace
}  // namespace tessaframe::platform::testing
