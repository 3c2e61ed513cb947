/*
 * Unit tests for the macOS window controller and its free helpers, run against a FakeAxOperations
 * double that records each call and can return an AxError or throw for one operation at a time.
 * The fixture hands the same fake to the controller and to the test, so faults set with fail,
 * throw_on and clear_fault shape the next controller call, which run_coroutine drives to
 * completion on a two-thread BlockingPool. MockSwitch sets or clears the mock-windows environment
 * variable per case, and LogCapture collects log lines for the warning checks. Faults persist on
 * the fake until cleared, so each case resets them before setting its own.
 */
#include "platform/ax/window_controller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "unit/core/run_coroutine.hpp"
#include "unit/ipc/commands/fake_ax_operations.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::ax {
namespace {

using core::WindowControllerError;
using Kind = core::WindowControllerErrorKind;
using tessaframe::testing::FakeAxOperations;
using tessaframe::testing::run_coroutine;
using Op = FakeAxOperations::Op;

// One permission text is used both for the injected AxError and for the expected results, to check
// that it reaches the returned error and the log line unchanged.
constexpr const char* kPermissionText =
    "accessibility permission not granted. Enable it in System Settings";

// Sets or unsets the mock switch for one test and restores the unset state.
class MockSwitch {
 public:
  // With a value, setenv overwrites any existing setting (its third argument is 1); with nullopt,
  // the variable is removed so the controller sees it unset.
  explicit MockSwitch(std::optional<std::string> value) {
    if (value) {
      ::setenv(kAllowMockWindowsEnvVar, value->c_str(), 1);
    } else {
      ::unsetenv(kAllowMockWindowsEnvVar);
    }
  }
  // Always unsets on exit instead of restoring an earlier value, so every later test starts with
  // the switch unset.
  ~MockSwitch() { ::unsetenv(kAllowMockWindowsEnvVar); }
};

// Collects the log lines written while the object lives; declared inside a loop body, it gives
// each case only its own lines.
class LogCapture {
 public:
  LogCapture() { log::capture_stderr_for_testing(&lines_); }
  // The destructor body runs before lines_ is destroyed, so capture is detached while the vector
  // is still alive.
  ~LogCapture() { log::capture_stderr_for_testing(nullptr); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

class MacOsWindowControllerTest : public ::testing::Test {
 protected:
  // The test holds the same fake the controller uses, so windows, faults and recorded calls set or
  // read here are the controller's.
  std::shared_ptr<FakeAxOperations> ops_ = std::make_shared<FakeAxOperations>();
  // controller_ is built from pool_ and ops_, so both must be declared above it; members are
  // constructed in declaration order.
  core::BlockingPool pool_{2};
  MacOsWindowController controller_{ops_, pool_};
};

// Ids have the form app:title:suffix, split at the first and the last colon, so a title may itself
// contain colons.
TEST(ParseWindowId, Cases) {
  struct Case {
    std::string id;
    std::optional<core::WindowId> parsed;  // nothing: NotFound with `message`
    std::string message;
  };
  // The app name is trimmed and must not be empty, but the title keeps its spaces and may be
  // empty. The suffix after the last colon is not checked, so "Live:Title:" and ":x" still parse.
  // For example, "Ableton Live :Foo: Bar:3" gives app "Ableton Live" and title "Foo: Bar".
  const Case cases[] = {
      {"", std::nullopt, "window_id is empty"},
      {"   ", std::nullopt, "window_id is empty"},
      {"Live:Title", std::nullopt, "invalid window_id format: Live:Title"},
      {"NoColon", std::nullopt, "invalid window_id format: NoColon"},
      {":Title:0", std::nullopt, "invalid window_id format: :Title:0"},
      {"  :Title:0", std::nullopt, "invalid window_id format:   :Title:0"},
      {"mock-window-1", std::nullopt, "invalid window_id format: mock-window-1"},
      {"Ableton Live :Foo: Bar:3", core::WindowId{"Ableton Live", "Foo: Bar"}, ""},
      {"Live::7", core::WindowId{"Live", ""}, ""},
      {"Live:Title:", core::WindowId{"Live", "Title"}, ""},
      {"Live: padded title :x", core::WindowId{"Live", " padded title "}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto result = parse_window_id(c.id);
    if (c.parsed) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result, *c.parsed);
    } else {
      ASSERT_FALSE(result.has_value());
      // Every rejection has kind NotFound and quotes the id exactly as given, with leading spaces
      // kept, as in the "  :Title:0" row.
      EXPECT_EQ(result.error(), (WindowControllerError{Kind::NotFound, c.message}));
    }
  }
}

// Only the AxError kind decides the mapping: permission_denied becomes PermissionDenied, not_found
// becomes NotFound and failed becomes Internal. The text is copied unchanged into the message,
// even when it is empty.
TEST(ClassifyAxError, KindByKindMessageUnchanged) {
  const std::pair<AxError, Kind> cases[] = {
      {AxError::permission_denied(kPermissionText), Kind::PermissionDenied},
      {AxError::not_found("window not found: Live / Foo"), Kind::NotFound},
      {AxError::failed("AXError -25204"), Kind::Internal},
      {AxError::failed(""), Kind::Internal},
      // Texts that once steered a substring search no longer decide anything.
      {AxError::failed("failed to create AX application element for Not Found"), Kind::Internal},
      {AxError::not_found("window not found: accessibility permission"), Kind::NotFound},
  };
  for (const auto& [error, kind] : cases) {
    SCOPED_TRACE(error.text);
    // The expected message is error.text itself, so any rewording in classify_ax_error would fail
    // here.
    EXPECT_EQ(classify_ax_error(error), (WindowControllerError{kind, error.text}));
  }
}

// The last part of an id is the window's position in the whole listing, not a count within its
// app. The second Live window is :1, and the repeated "Synth/1" title is :3, so duplicate titles
// still get distinct ids.
TEST_F(MacOsWindowControllerTest, ListingBuildsIdsByPositionAndNamesBlankTitles) {
  // With the switch unset, a fault would come back as an error; this listing succeeds, so mock
  // windows play no part.
  MockSwitch off(std::nullopt);
  ops_->set_windows({
      {.app_name = "Live",
       .title = "Synth/1",
       .x = 1.5,
       .y = 2,
       .width = 300,
       .height = 200,
       .visible = false,
       .focused = true},
      {.app_name = "Live", .title = "   "},
      {.app_name = "Max", .title = ""},
      {.app_name = "Live", .title = "Synth/1"},
  });
  const auto result = run_coroutine(controller_.list_windows());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_EQ(result->size(), 4u);
  // Geometry, including the fractional x, and the visible and focused flags are copied from the AX
  // window unchanged.
  EXPECT_EQ((*result)[0], (core::WindowInfo{.id = "Live:Synth/1:0",
                                            .app_name = "Live",
                                            .title = "Synth/1",
                                            .x = 1.5,
                                            .y = 2,
                                            .width = 300,
                                            .height = 200,
                                            .visible = false,
                                            .focused = true}));
  // A title of spaces only counts as blank and becomes "Untitled" in both the id and the title
  // field, like the empty title of the Max window.
  EXPECT_EQ((*result)[1].id, "Live:Untitled:1");
  EXPECT_EQ((*result)[1].title, "Untitled");
  EXPECT_EQ((*result)[2].id, "Max:Untitled:2");
  EXPECT_EQ((*result)[3].id, "Live:Synth/1:3");
}

// How a failed or empty listing ends, depending on the mock switch.
TEST_F(MacOsWindowControllerTest, ListingFailuresAndTheMockFallback) {
  // The three ways enumeration can go wrong: an AxError result, an exception thrown inside the
  // pool task, or a successful but empty list.
  enum class Fault { ErrorText, Throw, Empty };
  struct Case {
    std::optional<std::string> env;
    Fault fault;
    std::optional<WindowControllerError> error;  // nothing: the mock windows
    std::string warning;                         // expected in the log when mocked
  };
  const WindowControllerError permission{Kind::PermissionDenied, kPermissionText};
  const WindowControllerError none{Kind::NotFound,
                                   "no macOS windows discovered via Accessibility API"};
  const WindowControllerError join{
      Kind::Internal, "failed to join AX window enumeration task: task panicked: boom"};
  const std::string failed_warning = "window enumeration failed; falling back to mock windows";
  const std::string empty_warning =
      "no windows returned from native AX; falling back to mock windows";
  // In these rows only the exact texts yes, YES, 1, true and TRUE turn the fallback on. True, on,
  // an empty value and " 1" leave it off, so the real error is returned. A throw becomes Internal
  // with the thrown text appended, here "...: task panicked: boom".
  const Case cases[] = {
      {std::nullopt, Fault::ErrorText, permission, ""},
      {std::nullopt, Fault::Empty, none, ""},
      {std::nullopt, Fault::Throw, join, ""},
      {"yes", Fault::ErrorText, std::nullopt, failed_warning},
      {"YES", Fault::Throw, std::nullopt, failed_warning},
      {"1", Fault::Empty, std::nullopt, empty_warning},
      {"true", Fault::ErrorText, std::nullopt, failed_warning},
      {"TRUE", Fault::ErrorText, std::nullopt, failed_warning},
      {"True", Fault::ErrorText, permission, ""},
      {"on", Fault::ErrorText, permission, ""},
      {"", Fault::Empty, none, ""},
      {" 1", Fault::Empty, none, ""},
  };
  for (const auto& c : cases) {
    // The trace names the env value and the fault number, so a failing row can be found in the
    // table.
    SCOPED_TRACE(c.env.value_or("<unset>") + " / fault " + std::to_string(int(c.fault)));
    MockSwitch env(c.env);
    LogCapture log;
    // The fake is shared by all iterations, so windows and faults from the previous case must be
    // reset before this one is set up.
    ops_->set_windows({});
    ops_->clear_fault(Op::ListWindows);
    if (c.fault == Fault::ErrorText) {
      ops_->fail(Op::ListWindows, AxError::permission_denied(kPermissionText));
    }
    if (c.fault == Fault::Throw) ops_->throw_on(Op::ListWindows, "boom");

    const auto result = run_coroutine(controller_.list_windows());
    // When the error is returned, nothing is logged; a warning appears only on the mock fallback
    // path.
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_TRUE(log.lines().empty());
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // The fallback returns exactly mock_windows() and writes one WARN line from the
    // window_controller target that states which of the two reasons applied.
    EXPECT_EQ(*result, mock_windows());
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string& line = log.lines()[0];
    EXPECT_TRUE(util::contains(line, "\"level\":\"WARN\"")) << line;
    EXPECT_TRUE(util::contains(line, "\"target\":\"platform::macos::window_controller\"")) << line;
    EXPECT_TRUE(util::contains(line, c.warning)) << line;
    // For an AxError, the warning carries its code and text; for a throw, the code is
    // internal_error.
    if (c.fault == Fault::ErrorText) {
      EXPECT_TRUE(util::contains(line, "\"code\":\"permission_denied\"")) << line;
      EXPECT_TRUE(util::contains(line, kPermissionText)) << line;
    }
    if (c.fault == Fault::Throw) {
      EXPECT_TRUE(util::contains(line, "\"code\":\"internal_error\"")) << line;
    }
  }
}

// The mock ids lack the app:title:suffix form, so parse_window_id rejects them and they never
// reach the Accessibility layer.
TEST(MockWindows, AreTheTwoFixedWindows) {
  const auto windows = mock_windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], (core::WindowInfo{.id = "mock-window-1",
                                          .app_name = "Ableton Live",
                                          .title = "Session View",
                                          .x = 80,
                                          .y = 40,
                                          .width = 1440,
                                          .height = 900,
                                          .visible = true,
                                          .focused = true}));
  EXPECT_EQ(windows[1], (core::WindowInfo{.id = "mock-window-2",
                                          .app_name = "Max",
                                          .title = "Max Console",
                                          .x = 1600,
                                          .y = 120,
                                          .width = 900,
                                          .height = 700,
                                          .visible = true,
                                          .focused = false}));
}

// focus, visibility and bounds share their shape: parse, run on the pool, classify.
TEST_F(MacOsWindowControllerTest, WindowOperationsRouteAndMapErrors) {
  // join_word is the word that names the operation in its join-failure message, for example
  // "failed to join AX bounds task: task panicked: kaput".
  struct OpCase {
    Op op;
    std::string join_word;
  };
  const OpCase ops[] = {
      {Op::Focus, "focus"}, {Op::SetVisibility, "visibility"}, {Op::SetBounds, "bounds"}};
  // Calls the controller method that matches op, with fixed arguments; the default branch covers
  // SetBounds.
  const auto call = [&](Op op, std::string id) {
    switch (op) {
      case Op::Focus:
        return run_coroutine(controller_.focus_window(std::move(id), std::nullopt));
      case Op::SetVisibility:
        return run_coroutine(controller_.set_window_visibility(std::move(id), true));
      default:
        return run_coroutine(controller_.set_window_bounds(std::move(id), 1, 2, 3, 4));
    }
  };
  for (const auto& [op, join_word] : ops) {
    SCOPED_TRACE(join_word);
    // Clearing recorded calls and faults first lets the empty-calls check below see only this
    // iteration's traffic.
    ops_->clear_calls();
    ops_->clear_fault(op);

    // A malformed id never reaches the Accessibility layer.
    auto r = call(op, "mock-window-1");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              (WindowControllerError{Kind::NotFound, "invalid window_id format: mock-window-1"}));
    EXPECT_TRUE(ops_->calls().empty());

    // The title "Comp: Bus/2" keeps its inner colon because only the first and last colons split
    // the id.
    r = call(op, "Ableton Live:Comp: Bus/2:17");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    auto calls = ops_->calls(op);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app_name, "Ableton Live");
    EXPECT_EQ(calls[0].title, "Comp: Bus/2");
    // The trailing 17 is not passed on: the call carries no ordinal.
    EXPECT_FALSE(calls[0].ordinal.has_value());
    if (op == Op::SetVisibility) {
      EXPECT_TRUE(calls[0].visible);
    }

    // The injected text names a window other than the one requested and still comes back
    // unchanged, which shows that the message is passed through and not rebuilt.
    ops_->fail(op, AxError::not_found("window not found: Ableton Live / Comp"));
    r = call(op, "Live:Comp:0");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              (WindowControllerError{Kind::NotFound, "window not found: Ableton Live / Comp"}));

    ops_->fail(op, AxError::permission_denied(kPermissionText));
    r = call(op, "Live:Comp:0");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::PermissionDenied);

    ops_->throw_on(op, "kaput");
    r = call(op, "Live:Comp:0");
    ASSERT_FALSE(r.has_value());
    // A throw inside the pool task becomes Internal, with the thrown text after "task panicked: ".
    EXPECT_EQ(r.error(),
              (WindowControllerError{Kind::Internal, "failed to join AX " + join_word +
                                                         " task: task panicked: kaput"}));
    ops_->clear_fault(op);
  }
}

// Doubles become int32 by truncating toward zero and then clamping: 10.9 gives 10, -10.9 gives
// -10, 1e12 and +infinity give INT32_MAX, and -1e12 gives INT32_MIN. NaN and -0.5 give 0.
TEST_F(MacOsWindowControllerTest, BoundsAreTruncatedAndSaturatedToInt32) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const auto r = run_coroutine(controller_.set_window_bounds(
      "Live:W/1:0", 10.9, -10.9, 1e12, std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto r2 = run_coroutine(controller_.set_window_bounds(
      "Live:W/1:0", -1e12, std::numeric_limits<double>::infinity(), 0.0, -0.5));
  ASSERT_TRUE(r2.has_value());
  // The fake records both successful calls in the order they were made.
  const auto calls = ops_->calls(Op::SetBounds);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].x, 10);
  EXPECT_EQ(calls[0].y, -10);
  EXPECT_EQ(calls[0].width, kMax);
  EXPECT_EQ(calls[0].height, 0);
  EXPECT_EQ(calls[1].x, kMin);
  EXPECT_EQ(calls[1].y, kMax);
  EXPECT_EQ(calls[1].width, 0);
  EXPECT_EQ(calls[1].height, 0);
}

}  // namespace
}  // namespace tessaframe::platform::ax
