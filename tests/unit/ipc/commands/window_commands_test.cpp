/*
 * Tests the window commands end to end through DispatchFixture, which sends request envelopes to
 * the dispatcher over a fake Accessibility layer and shared state holding the window registry and
 * the wrench lock. Cases cover listing and its registry refresh, parsing a focus id and mapping
 * its errors, status title cutting, opening plugin windows with their outcomes and bounds, wrench
 * enforcement and its lock, and the "warnings" member. The fixture lives across the cases of one
 * test, so faults set on the fake per operation are cleared before or after each case. Replies are
 * asserted to carry the fixture's request id "req-1".
 */
#include "ipc/commands/window_commands.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/window_id.hpp"
#include "log/log.hpp"
#include "unit/ipc/commands/dispatch_fixture.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::commands {
namespace {

using json = nlohmann::json;
using testing::FakeAxOperations;
using testing::run_coroutine;
using Op = FakeAxOperations::Op;
using platform::ax::AxError;
using WindowCommands = testing::DispatchFixture;

// Concatenates n copies of unit; used to build messages just at and just past the 60-scalar title
// limit.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST_F(WindowCommands, ListWindowsAnswersAllWindowsAndRefreshesTheRegistry) {
  // A stale entry that the listing must drop.
  core::WindowInfo stale;
  // This stale id is not among the three listed below, so its absence afterwards shows that a
  // listing replaces the registry rather than merging into it.
  stale.id = "Old:Gone:0";
  run_coroutine(state_.registry->refresh({stale}));

  // Ids are app:title:index, with index the place in the whole listing; the empty title of the
  // third window is shown as "Untitled" in both its title and its id.
  ax_->set_windows({{.app_name = "Ableton Live", .title = "Set"},
                    {.app_name = "Ableton Live",
                     .title = "EQ Eight/1",
                     .x = 10,
                     .y = 20,
                     .width = 300,
                     .height = 200,
                     .visible = true,
                     .focused = false},
                    {.app_name = "Max", .title = ""}});
  // A null payload and one with only its type are both accepted as a listing.
  for (const json& payload : {json(nullptr), json{{"type", "list_windows"}}}) {
    SCOPED_TRACE(payload.dump());
    const json reply = send(envelope("list_windows", payload));
    ASSERT_EQ(reply["status"], "ok") << reply.dump();
    const json& windows = reply["data"]["windows"];
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0]["id"], "Ableton Live:Set:0");
    // Coordinates and sizes come back as doubles even though the fake was given integers.
    EXPECT_EQ(windows[1], (json{{"id", "Ableton Live:EQ Eight/1:1"},
                                {"app_name", "Ableton Live"},
                                {"title", "EQ Eight/1"},
                                {"x", 10.0},
                                {"y", 20.0},
                                {"width", 300.0},
                                {"height", 200.0},
                                {"visible", true},
                                {"focused", false}}));
    EXPECT_EQ(windows[2]["title"], "Untitled");

    // The second pass lists the same three windows, so the registry again ends with exactly three
    // entries.
    const auto registry = run_coroutine(state_.registry->windows());
    EXPECT_EQ(registry.size(), 3u);
    EXPECT_TRUE(registry.contains("Ableton Live:Set:0"));
    EXPECT_TRUE(registry.contains("Max:Untitled:2"));
    EXPECT_FALSE(registry.contains("Old:Gone:0"));
  }
}

TEST_F(WindowCommands, FailedListingIsMappedAndLeavesTheRegistryAlone) {
  core::WindowInfo kept;
  kept.id = "Live:Kept:0";
  run_coroutine(state_.registry->refresh({kept}));
  // A permission-denied error keeps its kind as the reply code and its text as the message.
  ax_->fail(Op::ListWindows,
            platform::ax::AxError::permission_denied("Accessibility permission not granted"));

  const json reply = send(envelope("list_windows"));
  EXPECT_EQ(code_of(reply), "permission_denied");
  EXPECT_EQ(message_of(reply), "Accessibility permission not granted");
  // A failed listing leaves the earlier registry contents in place.
  EXPECT_TRUE(run_coroutine(state_.registry->windows()).contains("Live:Kept:0"));
}

TEST_F(WindowCommands, FocusEchoesTheIdOrMapsTheControllerError) {
  struct Case {
    std::string window_id;
    std::optional<platform::ax::AxError> ax_error;  // what the Accessibility layer says
    bool ax_throws = false;
    std::string code;  // empty: success
    std::string message;
  };
  // The first id is echoed exactly as sent, leading space included, while the call gets app
  // "Ableton Live" and title "Comp: 2/4": text before the first colon is the app, text after the
  // last colon is the index, and the part between keeps its own colons. An id that is all spaces
  // is empty, and one with no colon is a format error.
  const std::vector<Case> cases = {
      {" Ableton Live :Comp: 2/4:9", std::nullopt, false, "", ""},
      {"   ", std::nullopt, false, "not_found", "window_id is empty"},
      {"Live", std::nullopt, false, "not_found", "invalid window_id format: Live"},
      {"Live:X/1:0", AxError::not_found("window not found: X/1"), false, "not_found",
       "window not found: X/1"},
      {"Live:X/1:0", AxError::permission_denied("accessibility permission denied"), false,
       "permission_denied", "accessibility permission denied"},
      {"Live:X/1:0", AxError::failed("AXError -25200"), false, "internal_error", "AXError -25200"},
      // The kind decides, never the words of the text.
      {"Live:X/1:0", AxError::failed("application not found: Accessibility Permission"), false,
       "internal_error", "application not found: Accessibility Permission"},
      {"Live:X/1:0", std::nullopt, true, "internal_error",
       "failed to join AX focus task: task panicked: lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_id + " / " + (c.ax_error ? c.ax_error->text : "-"));
    // The fixture persists across cases, so the previous case's fault must go before this one sets
    // its own.
    ax_->clear_fault(Op::Focus);
    if (c.ax_error) ax_->fail(Op::Focus, *c.ax_error);
    // A throwing operation reaches the reply as an internal error worded as a panicked task.
    if (c.ax_throws) ax_->throw_on(Op::Focus, "lost");
    const json reply = send(envelope("focus", {{"type", "focus"}, {"window_id", c.window_id}}));
    EXPECT_EQ(reply["request_id"], "req-1");
    if (c.code.empty()) {
      ASSERT_EQ(reply["status"], "ok") << reply.dump();
      EXPECT_EQ(reply["data"],
                (json{{"focused_window_id", c.window_id}, {"title_instance_ordinal", 0}}));
      const auto calls = ax_->calls(Op::Focus);
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().app_name, "Ableton Live");
      EXPECT_EQ(calls.back().title, "Comp: 2/4");
      // Not from the last listing: the first window of the title.
      EXPECT_EQ(calls.back().ordinal, std::nullopt);
    } else {
      EXPECT_EQ(code_of(reply), c.code);
      EXPECT_EQ(message_of(reply), c.message);
    }
  }
}

// Same-titled windows differ only in the index, which counts the whole
// listing: the window focused is the one at the id's place among those of its
// application and title in the listing the id came from.
TEST_F(WindowCommands, FocusTakesTheIdsPlaceAmongSameTitledWindowsOfTheLastListing) {
  // Builds a registry entry whose id comes from make_window_id, so the ids match the listing's
  // format.
  const auto listed = [](std::string app, std::string title, std::size_t index) {
    core::WindowInfo w;
    w.id = core::make_window_id(app, title, index);
    w.app_name = std::move(app);
    w.title = std::move(title);
    return w;
  };
  // Live's "1-A/Comp" windows stand at indices 0, 3 and 4, so their ordinals are 0, 1 and 2; the
  // Notes window at index 2 is first of its own app, ordinal 0; index 7 matches no entry, so no
  // ordinal is passed and the reply shows 0.
  run_coroutine(state_.registry->refresh({listed("Live", "1-A/Comp", 0), listed("Live", "Set", 1),
                                          listed("Notes", "1-A/Comp", 2),
                                          listed("Live", "1-A/Comp", 3),
                                          listed("Live", "1-A/Comp", 4)}));
  struct Case {
    std::string window_id;
    std::optional<std::uint32_t> ordinal;
  };
  const Case cases[] = {
      {"Live:1-A/Comp:0", 0u},
      {"Live:1-A/Comp:3", 1u},
      {"Live:1-A/Comp:4", 2u},
      {"Notes:1-A/Comp:2", 0u},
      {"Live:1-A/Comp:7", std::nullopt},  // not in that listing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window_id);
    const json reply = send(envelope("focus", {{"type", "focus"}, {"window_id", c.window_id}}));
    ASSERT_EQ(reply["status"], "ok") << reply.dump();
    EXPECT_EQ(reply["data"], (json{{"focused_window_id", c.window_id},
                                   {"title_instance_ordinal", c.ordinal.value_or(0)}}));
    // The ordinal found in the registry is what the fake's focus call receives.
    EXPECT_EQ(ax_->calls(Op::Focus).back().ordinal, c.ordinal);
  }
}

// Titles of up to 60 scalars are kept whole; longer ones become 58 scalars plus an ellipsis, 59 in
// all. Length is counted in scalars, not bytes: 60 é (120 bytes) stays whole, 59 four-byte emoji
// plus "ab" is 61 and is cut, and 57 a + ééé + x keeps 57 a and one é.
TEST(StatusTitle, SixtyScalarsKeptLongerCutTo58AndEllipsis) {
  struct Case {
    std::string message;
    std::string title;
  };
  const std::string ell = "\u2026";
  const std::vector<Case> cases = {
      {"", ""},
      {repeat("a", 60), repeat("a", 60)},
      {repeat("a", 61), repeat("a", 58) + ell},
      {repeat("\u00e9", 60), repeat("\u00e9", 60)},  // 120 bytes, 60 scalars
      {repeat("\u00e9", 61), repeat("\u00e9", 58) + ell},
      {repeat("\U0001F3B9", 59) + "ab", repeat("\U0001F3B9", 58) + ell},  // 4-byte scalars
      {repeat("a", 57) + "\u00e9\u00e9\u00e9x", repeat("a", 57) + "\u00e9" + ell},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string title = status_title(c.message);
    EXPECT_EQ(title, c.title);
    // Whatever the input, the title never exceeds 60 scalars.
    EXPECT_LE(util::count_scalars(title), 60u);
  }
}

TEST_F(WindowCommands, SetStatusShowsTheTitleForTheHoldTime) {
  std::vector<std::string> lines;
  // The title is only seen through the log, so stderr lines are captured, and capture is switched
  // off before any assertion.
  log::capture_stderr_for_testing(&lines);
  // 61 scalars with no clear_after_ms, so it is cut and held for the 5000 ms default.
  const json reply_default =
      send(envelope("set_status", {{"type", "set_status"}, {"message", repeat("x", 61)}}));
  const json reply_held = send(envelope(
      "set_status", {{"type", "set_status"}, {"message", "Saved"}, {"clear_after_ms", 750}}));
  log::capture_stderr_for_testing(nullptr);

  EXPECT_EQ(reply_default["data"], (json{{"ok", true}}));
  EXPECT_EQ(reply_held["data"], (json{{"ok", true}}));
  // One JSON log line per set_status, each with a target and fields.
  ASSERT_EQ(lines.size(), 2u);
  const json first = json::parse(lines[0]);
  EXPECT_EQ(first["target"], "shell::menu_bar");
  EXPECT_EQ(first["fields"]["title"], repeat("x", 58) + "\u2026");
  EXPECT_EQ(first["fields"]["hold_ms"], 5000);
  const json second = json::parse(lines[1]);
  EXPECT_EQ(second["fields"]["title"], "Saved");
  EXPECT_EQ(second["fields"]["hold_ms"], 750);
}

// device_path_key "dev-1" must match the payload's key, and the last path segment's index 2
// becomes the request's leaf_device_index.
const json kLocator = {{"track_group", "tracks"},
                       {"track_index", 1},
                       {"device_path_segments", json::array({{{"kind", "devices"}, {"index", 2}}})},
                       {"device_path_key", "dev-1"}};

// The title has spaces around it and the 60000 ms wait is above the range, so both the trimming
// rules and the clamp are exercised.
json open_payload(std::string_view key) {
  return {{"type", "open_plugin_window"}, {"title", " Serum/1 "},
          {"title_instance_ordinal", 1},  {"plugin_instance_key", key},
          {"device_locator", kLocator},   {"wait_timeout_ms", 60000}};
}

TEST_F(WindowCommands, OpenPluginWindowChecksThenRepliesWithTheOpeningsOutcome) {
  // Key "dev-2" does not match the locator's "dev-1", so the reply asks for a recapture and the
  // fake sees no call.
  json reply = send(envelope("open_plugin_window", open_payload("dev-2")));
  EXPECT_EQ(code_of(reply), "snapshot_requires_recapture");
  EXPECT_EQ(message_of(reply),
            "open_plugin_window plugin_instance_key mismatch with device_locator.device_path_key");
  EXPECT_TRUE(ax_->calls().empty()) << "nothing is opened after a failed check";

  ax_->set_open_outcome(platform::ax::OpenPluginWindowResult{"", "Serum/1", true, true});
  // " dev-1 " passes the check after trimming and is answered trimmed, while the title is kept
  // with its spaces, and the 60000 ms wait reaches the fake as 10000.
  reply = send(envelope("open_plugin_window", open_payload(" dev-1 ")));
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  ASSERT_EQ(reply["data"]["outcomes"].size(), 1u) << reply.dump();
  EXPECT_EQ(reply["data"]["outcomes"][0]["action"], "placed");
  EXPECT_EQ(reply["data"]["outcomes"][0]["title"], " Serum/1 ");
  // Outcomes were checked above; removing them lets the rest of data be compared whole.
  reply["data"].erase("outcomes");
  EXPECT_EQ(reply["data"], (json{{"clicked", true},
                                 {"device_locator", kLocator},
                                 {"duplicate_title_group", false},
                                 {"existing_title", "Serum/1"},
                                 {"plugin_instance_key", "dev-1"},
                                 {"reason", ""},
                                 {"repositioned", true},
                                 {"title", " Serum/1 "},
                                 {"title_instance_ordinal", 1}}));
  ASSERT_EQ(ax_->open_requests().size(), 1u);
  const auto request = ax_->open_requests().at(0);
  EXPECT_EQ(request.title, " Serum/1 ");
  EXPECT_EQ(request.plugin_instance_key, "dev-1");
  EXPECT_EQ(request.leaf_device_index, 2u);
  EXPECT_EQ(request.wait_timeout_ms, 10000u);

  // No existing title in the outcome is answered as null.
  ax_->set_open_outcome(
      platform::ax::OpenPluginWindowResult{"ordinal_unreachable", std::nullopt, true, false});
  reply = send(envelope("open_plugin_window", open_payload("dev-1")));
  EXPECT_EQ(reply["data"]["reason"], "ordinal_unreachable");
  EXPECT_TRUE(reply["data"]["existing_title"].is_null());
}

// Every reason an opening answers comes to one action and one error; a
// window that never appeared is never "shown", a closed one is "closed", a
// call that changed nothing says so.
TEST(OpenOutcome, OneActionAndErrorPerReason) {
  struct Case {
    const char* reason;
    bool clicked;
    bool repositioned;
    bool bounds_asked;
    std::optional<bool> desired_open_state;
    std::optional<bool> hidden;  // the window was asked to be hidden
    const char* action;
    std::optional<std::string> error;
  };
  const std::optional<bool> none;
  // The action follows from the reason with what was clicked, moved, asked and hidden. For example
  // already_open_ordinal with nothing asked is unchanged, but with bounds asked and no move it
  // fails as "already_open_ordinal: reposition_failed"; opened_no_bounds is shown, or closed when
  // the request wanted it closed; a hide that was asked and refused fails as
  // "set_window_visibility: refused".
  const Case cases[] = {
      {"", true, true, true, none, none, "placed", {}},
      {"already_open_ordinal", false, false, false, none, none, "unchanged", {}},
      {"already_open_ordinal", false, true, true, none, none, "placed", {}},
      {"already_open_ordinal", false, false, true, none, none, "failed",
       "already_open_ordinal: reposition_failed"},
      {"opened_no_bounds", true, false, false, none, none, "shown", {}},
      {"opened_no_bounds", true, false, false, false, none, "closed", {}},
      {"locator_not_found", false, false, false, none, none, "failed", "locator_not_found"},
      {"opened_but_reposition_failed", true, false, true, none, none, "failed",
       "opened_but_reposition_failed"},
      {"opened_after_timeout", true, true, true, none, none, "placed", {}},
      {"ordinal_unreachable", true, false, true, none, none, "failed", "ordinal_unreachable"},
      {"ordinal_unreachable", true, false, true, false, none, "closed", {}},
      {"wrench_text_unrecognized", false, false, true, false, none, "failed",
       "wrench_text_unrecognized"},
      {"invalid_instance_meta:missing_plugin_instance_key", false, false, true, none, none,
       "failed", "invalid_instance_meta:missing_plugin_instance_key"},
      {"invalid_instance_meta:missing_title_instance_ordinal key=k", false, false, true, none,
       none, "failed", "invalid_instance_meta:missing_title_instance_ordinal key=k"},
      {"", true, true, true, none, true, "hidden", {}},
      {"", true, true, true, none, false, "failed", "set_window_visibility: refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + " " + c.action);
    platform::ax::OpenPluginWindowRequest request;
    request.desired_open_state = c.desired_open_state;
    platform::ax::OpenPluginWindowResult result{c.reason, std::nullopt, c.clicked,
                                                c.repositioned};
    // A title is given only where a window was met: moved, or found but not movable.
    if (c.repositioned || std::string_view(c.reason) == "opened_but_reposition_failed") {
      result.existing_title = "1-Audio/Reverb";
    }
    result.hidden = c.hidden;
    // The hide error is filled only when the hide was refused.
    if (c.hidden == false) result.hide_error = "refused";
    const OpenAction action = open_action(request, result, c.bounds_asked, false);
    EXPECT_EQ(action.action, c.action);
    EXPECT_EQ(action.error, c.error);
  }
}

// A member is a fact or null: bounds are "applied" only to a window the
// opening met.
TEST_F(WindowCommands, AnOpeningWhoseWindowNeverAppearedAppliedNoBounds) {
  // The window never appeared, so no bounds could be applied or read.
  ax_->set_open_outcome(
      platform::ax::OpenPluginWindowResult{"ordinal_unreachable", std::nullopt, true, false});
  json payload = open_payload("dev-1");
  payload["x"] = 10;
  payload["y"] = 30;
  payload["w"] = 480;
  payload["h"] = 320;
  const json reply = send(envelope("open_plugin_window", payload));
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  const json& outcome = reply["data"]["outcomes"][0];
  EXPECT_EQ(outcome["action"], "failed");
  // What was asked is echoed, while applied and read stay null.
  EXPECT_EQ(outcome["bounds_asked"], (json{{"x", 10}, {"y", 30}, {"w", 480}, {"h", 320}}));
  EXPECT_EQ(outcome["bounds_applied"], nullptr);
  EXPECT_EQ(outcome["bounds_read"], nullptr);
}

TEST_F(WindowCommands, OpenPluginWindowOutcomeCarriesWhatThePlacementRead) {
  platform::ax::OpenPluginWindowResult opened{"", "Serum/1", true, true};
  // The read bounds differ from those asked (12,34 against 10,30), so the reply must carry both.
  opened.bounds_read = platform::ax::Rect{12, 34, 480, 320};
  opened.placement_tried = true;
  ax_->set_open_outcome(opened);
  json payload = open_payload("dev-1");
  payload["x"] = 10;
  payload["y"] = 30;
  payload["w"] = 480;
  payload["h"] = 320;
  // visible false is passed to the opening request unchanged.
  payload["visible"] = false;
  const json reply = send(envelope("open_plugin_window", payload));
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  const json& outcome = reply["data"]["outcomes"][0];
  EXPECT_EQ(outcome["bounds_read"], (json{{"x", 12}, {"y", 34}, {"w", 480}, {"h", 320}}));
  EXPECT_EQ(outcome["bounds_asked"], (json{{"x", 10}, {"y", 30}, {"w", 480}, {"h", 320}}));
  EXPECT_EQ(outcome["bounds_applied"], outcome["bounds_asked"]);
  ASSERT_EQ(ax_->open_requests().size(), 1u);
  EXPECT_EQ(ax_->open_requests()[0].visible, false);
}

TEST_F(WindowCommands, EnforceWrenchStateRepliesWithTheWrenchOutcome) {
  // The fake's result fills action, attempts, confirmed and is_open, while the index and key come
  // from the request, with the key empty when not given.
  ax_->set_wrench_outcome(platform::ax::WrenchStateResult{"press_retry", 2, true, true});
  const json reply = send(envelope("enforce_wrench_state", {{"type", "enforce_wrench_state"},
                                                            {"leaf_device_index", 3},
                                                            {"wrench_position_index", 9999},
                                                            {"desired_open", true}}));
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  EXPECT_EQ(reply["data"], (json{{"action", "press_retry"},
                                 {"attempts", 2},
                                 {"confirmed", true},
                                 {"is_open", true},
                                 {"leaf_device_index", 3},
                                 {"plugin_instance_key", ""},
                                 {"wrench_state_source", "AXCheckBox/AXValue"}}));
  ASSERT_EQ(ax_->wrench_requests().size(), 1u);
  // A large wrench_position_index passes through unchanged.
  EXPECT_EQ(ax_->wrench_requests()[0].wrench_position_index, 9999u);
  EXPECT_EQ(ax_->wrench_requests()[0].desired_open, true);
}

TEST_F(WindowCommands, AccessibilityFailuresAndLostTasksAreExecutionErrors) {
  // With no desired_open, the wrench command only reads the state.
  const json wrench = {{"type", "enforce_wrench_state"}, {"leaf_device_index", 3}};
  struct Case {
    std::string name;
    Op op;
    json envelope;
    std::function<void(FakeAxOperations&)> fault;
    std::string message;
  };
  // Here a not-found and a failed error both become execution_error with their text, unlike focus,
  // where they map to their own codes; a thrown task is reported as a failed join naming the task.
  const Case cases[] = {
      {"opening fails", Op::OpenPluginWindow, envelope("open_plugin_window", open_payload("dev-1")),
       [](FakeAxOperations& f) {
         f.fail(Op::OpenPluginWindow,
                platform::ax::AxError::not_found("live_main_window_not_found"));
       },
       "live_main_window_not_found"},
      {"opening lost", Op::OpenPluginWindow, envelope("open_plugin_window", open_payload("dev-1")),
       [](FakeAxOperations& f) { f.throw_on(Op::OpenPluginWindow, "boom"); },
       "failed to join AX task: task panicked: boom"},
      {"wrench fails", Op::WrenchState, envelope("enforce_wrench_state", wrench),
       [](FakeAxOperations& f) {
         f.fail(Op::WrenchState, platform::ax::AxError::failed("wrench AXValue not readable"));
       },
       "wrench AXValue not readable"},
      {"wrench lost", Op::WrenchState, envelope("enforce_wrench_state", wrench),
       [](FakeAxOperations& f) { f.throw_on(Op::WrenchState, "boom"); },
       "failed to join wrench state task: task panicked: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault(*ax_);
    const json reply = send(c.envelope);
    EXPECT_EQ(code_of(reply), "execution_error");
    EXPECT_EQ(message_of(reply), c.message);
    EXPECT_EQ(reply["request_id"], "req-1");
    // Clearing the fault after the case keeps it from reaching the next one.
    ax_->clear_fault(c.op);
  }
}

TEST_F(WindowCommands, OnlyWrenchDrivingCommandsWaitForTheWrenchLock) {
  // Another command holds the wrench: a read goes ahead, an enforcement waits.
  boost::asio::io_context io;
  // The write guard is taken by running a coroutine to completion on its own io_context, leaving
  // the lock held outside any dispatch.
  std::optional<core::AsyncRwLock::WriteGuard> held;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { held = co_await state_.wrench_lock->write(); },
      boost::asio::detached);
  io.run();
  ASSERT_TRUE(held && held->owns_lock());

  // A read with no desired_open goes ahead while the lock is held, recording the first wrench
  // request.
  ax_->set_wrench_outcome(platform::ax::WrenchStateResult{"noop", 0, false, true});
  const json read = {{"type", "enforce_wrench_state"}, {"leaf_device_index", 0}};
  EXPECT_EQ(send(envelope("enforce_wrench_state", read))["status"], "ok");

  json enforce = read;
  enforce["desired_open"] = true;
  std::optional<ResponseEnvelope> reply;
  auto parsed = core::parse_command_envelope(envelope("enforce_wrench_state", enforce).dump());
  ASSERT_TRUE(parsed);
  boost::asio::io_context io2;
  // The completion handler stores the reply, so its absence shows the command has not finished.
  boost::asio::co_spawn(io2, dispatch_command(state_, std::move(*parsed)),
                        [&](std::exception_ptr, ResponseEnvelope r) { reply = std::move(r); });
  // poll runs only ready handlers, so a dispatch waiting on the lock leaves no reply and adds no
  // wrench request.
  io2.poll();
  EXPECT_FALSE(reply) << "an enforcement must wait while another holds the wrench";
  EXPECT_EQ(ax_->wrench_requests().size(), 1u);
  // Releasing the guard lets the enforcement take the lock; the work ends on another thread, so
  // io2 is driven in 50 ms steps until a reply arrives or 10 s pass.
  held.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reply && std::chrono::steady_clock::now() < deadline) {
    // run_one_for leaves io2 stopped once it runs out of work, so it must be restarted before each
    // step.
    io2.restart();
    io2.run_one_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(reply);
  EXPECT_EQ(ax_->wrench_requests().size(), 2u);
  // The blocking pool's thread may still hold io2's executor (and with it
  // io2's count of outstanding work) while it unwinds the finished task: run
  // io2 until that count is zero, so that io2 outlives it.
  io2.restart();
  io2.run();
}

// What the helper read past or changed without refusing is told in
// "warnings"; a reply with nothing to tell has no such member, and nothing
// warned about is refused.
TEST_F(WindowCommands, WarningsTellWhatWasReadPastOrChanged) {
  // Builds one warning object of code and message, the shape the replies use.
  const auto warning = [](const char* code, std::string message) {
    return json{{"code", code}, {"message", std::move(message)}};
  };
  json many = {{"type", "focus"}, {"window_id", "Live:X/1:0"}};
  // 20 unknown members m100 to m119: only the first 16 are named, in key order, then a single line
  // says more were ignored.
  for (int i = 0; i < 20; ++i) many["m" + std::to_string(100 + i)] = i;
  json many_warned = json::array();
  for (int i = 0; i < 16; ++i) {
    many_warned.push_back(warning(
        "unknown_member", "unknown member `payload.m" + std::to_string(100 + i) + "` was ignored"));
  }
  many_warned.push_back(warning("unknown_member", "more unknown members were ignored"));
  // The one unknown member, note, sits inside a window of the layout, so its warning gives the
  // full path payload.snapshot.windows[0].note.
  json layout = {{"id", "5d2c1b0a-9e8f-4a7b-8c6d-5e4f3a2b1c0d"},
                 {"name", "n"},
                 {"created_at", "2024-05-01T11:30:00+02:00"},
                 {"windows", json::array({{{"window_id", "Live:Set:0"},
                                          {"app_name", "Live"},
                                          {"title", "Set"},
                                          {"x", 0},
                                          {"y", 0},
                                          {"width", 10},
                                          {"height", 10},
                                          {"visible", true},
                                          {"note", "kept by the device"}}})}};
  json opening = open_payload("dev-1");
  // A 50 ms wait is raised to 200, and a negative width is read as an unknown size; each gives a
  // warning and neither is refused.
  opening["wait_timeout_ms"] = 50;
  opening["x"] = 10;
  opening["y"] = 20;
  opening["w"] = -480;
  opening["h"] = 320;
  json misspelt = open_payload("dev-1");
  // "width" is not a bound name, so it is ignored with a warning; the 3000 ms wait lies within
  // range and gives none.
  misspelt["wait_timeout_ms"] = 3000;
  misspelt["width"] = 480;
  struct Case {
    const char* name;
    json envelope;
    json warnings;  // null: no "warnings" member
  };
  json extra = envelope("health");
  // An unknown member at the envelope's own level is named without the payload prefix.
  extra["extra"] = true;
  const Case cases[] = {
      {"nothing to tell", envelope("focus", {{"type", "focus"}, {"window_id", "Live:X/1:0"}}),
       nullptr},
      {"an unknown envelope member", extra,
       json::array({warning("unknown_member", "unknown member `extra` was ignored")})},
      {"an unknown member of a payload without members",
       envelope("list_windows", {{"type", "list_windows"}, {"all", true}}),
       json::array({warning("unknown_member", "unknown member `payload.all` was ignored")})},
      {"a misspelt bound", envelope("open_plugin_window", misspelt),
       json::array({warning("unknown_member", "unknown member `payload.width` was ignored")})},
      {"a member deep in a layout",
       envelope("restore_snapshot", {{"type", "restore_snapshot"}, {"snapshot", layout}}),
       json::array({warning("unknown_member",
                            "unknown member `payload.snapshot.windows[0].note` was ignored")})},
      {"more than 16", envelope("focus", many), many_warned},
      {"a clamped budget and a negative size", envelope("open_plugin_window", opening),
       json::array({warning("wait_timeout_clamped",
                            "wait_timeout_ms 50 was read as 200 (it is kept within 200..10000)"),
                    warning("size_unknown",
                            "' Serum/1 ' asked at -480.0 x 320.0: a negative size is read as "
                            "unknown, the window is moved by position only")})},
      {"a state blob without scopes",
       envelope("restore_state_blob", {{"type", "restore_state_blob"}, {"state_json", "{}"}}),
       json::array({warning("state_blob_without_scopes",
                            "state_json has no \"scopes\" object: every stored layout was removed")})},
      {"a state blob with empty scopes",
       envelope("restore_state_blob",
                {{"type", "restore_state_blob"}, {"state_json", R"({"scopes":{}})"}}),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = send(c.envelope);
    // Nothing warned about may be refused as an invalid payload.
    EXPECT_NE(code_of(reply), "invalid_payload") << reply.dump();
    // A null expectation means the reply has no "warnings" member at all, not an empty list.
    if (c.warnings.is_null()) {
      EXPECT_FALSE(reply.contains("warnings")) << reply.dump();
    } else {
      EXPECT_EQ(reply.value("warnings", json()), c.warnings) << reply.dump();
    }
  }
}

}  // namespace
}  // namespace tessaframe::ipc::commands
