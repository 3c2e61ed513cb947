// The messaging timeout, and what one operation does once an application has
// let a call run into it.
//
// A busy or hung application answers nothing: the window system then holds
// the caller for the whole messaging timeout and fails the call with
// kErrorCannotComplete. A call that waits out the timeout means the
// application is not answering now; asking it again at once costs another
// timeout each time (a window lookup reads several attributes, a bounds
// routine writes twelve times). `StallGuard` stops that: within one
// operation, once a read or a write to the application has timed out, no
// further read, write or action reaches it until the guard asks again.
// Meanwhile reads and writes fail at once with kErrorCannotComplete, and an
// action fails with kActionNotSent: a press that was never sent must not read
// as one that may have happened.
//
// When it answers again. A busy application comes back (a large plug-in
// builds its editor inside the press that opens it and holds the main thread
// for one to three seconds); a hung one does not, and the two look alike
// until the first has finished. So the guard asks again, once, when
// kAskAgainAfter has passed since the last unanswered call: the first call
// after that pause goes through. If it is answered (with any code, quickly),
// the application is back and the guard is open again; if it waits out the
// timeout too, the pause starts over. Why this rule rather than the others:
// - never asking again (the old rule) takes a busy application for a gone
//   one: an opening whose application was busy just after the press failed
//   every read after it and never placed the window that came;
// - a fresh guard per phase (one for the press, one for the confirmation)
//   would pay a timeout per phase and still fail a confirmation that starts
//   while the application is busy;
// - the pause bounds what a hung application costs: at most one timeout per
//   pause of time the operation spends anyway, and nothing within one pass
//   of a routine shorter than the pause (the twelve writes of a bounds
//   placement cost one timeout, not twelve). An operation that stops at its
//   own deadline still answers within that deadline plus one timeout.
// The pause equals the timeout: an application that just failed to answer
// for that long is unlikely to answer sooner, and the opening polls for its
// window often enough (every 100 ms) to ask again as soon as it may.
//
// Actions do not trip it. An application busy inside an action (a slow
// plug-in window, a modal callback) lets the action time out and still
// carries it out; the reads that confirm the action decide whether the
// application is answering.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax/api.hpp"

namespace tessaframe::platform::ax {

// The global messaging timeout, set once at start-up. Every Accessibility
// call crosses to another process and holds a blocking worker while it waits,
// so this bounds what one unanswering application costs a command, and a
// command that meets one answers within its own budget plus this. One second:
// - the debug-bundle export asks for `list_windows` under a 2 s limit for the
//   whole request; one application that does not answer must still leave a
//   listing of the others within it;
// - it is shorter than the longest wait of a window opening for its window
//   (1,200 ms), so a press that times out costs at most one such wait;
// - the system's default (about six seconds) is more than half of the largest
//   opening budget (10 s), and past what any device-side request waits.
// An application that answers at all answers well within it: a healthy one
// takes milliseconds for an attribute, a busy one more than seconds.
inline constexpr std::chrono::milliseconds kMessagingTimeout{1000};

// How long a stalled guard waits before it lets one call through to learn
// whether the application answers again.
inline constexpr std::chrono::milliseconds kAskAgainAfter = kMessagingTimeout;

// What a stalled guard answers for an action it did not send: a refusal
// (press.hpp), never kErrorCannotComplete.
inline constexpr ax::Error kActionNotSent = ax::kErrorFailure;

// Sets kMessagingTimeout as the global messaging timeout (once, at start-up)
// and logs what was set, or why it could not be.
void set_messaging_timeout_at_start(ax::Api& api);

// An ax::Api over another one for the length of one operation (one
// application: listing every application uses one guard per application).
// Everything is passed through; calls to the application stop once one of
// them has waited out the timeout, until the guard asks again. Handles made
// through the guard must not outlive it. Not shared between threads.
class StallGuard final : public ax::Api {
 public:
  explicit StallGuard(ax::Api& inner) : inner_(inner) {}

  // True from a read or write that waited out the timeout until a call is
  // answered again.
  bool stalled() const { return stalled_; }

  bool is_process_trusted() override { return inner_.is_process_trusted(); }
  bool claim_permission_prompt() override { return inner_.claim_permission_prompt(); }
  bool permission_prompt_claimed() const override { return inner_.permission_prompt_claimed(); }
  bool is_process_trusted_with_options(ax::Ref options) override {
    return inner_.is_process_trusted_with_options(options);
  }
  ax::Error set_messaging_timeout(std::chrono::milliseconds timeout) override {
    return inner_.set_messaging_timeout(timeout);
  }
  ax::Error set_element_messaging_timeout(ax::Ref element,
                                          std::chrono::milliseconds timeout) override {
    return inner_.set_element_messaging_timeout(element, timeout);
  }
  ax::Error set_attribute_value(ax::Ref element, std::string_view attribute,
                                ax::Ref value) override;
  ax::Error perform_action(ax::Ref element, std::string_view action) override;
  ax::ValueType value_type(ax::Ref value) override { return inner_.value_type(value); }
  std::optional<ax::Point> value_point(ax::Ref value) override { return inner_.value_point(value); }
  std::optional<ax::Size> value_size(ax::Ref value) override { return inner_.value_size(value); }
  ax::TypeId type_id(ax::Ref object) override { return inner_.type_id(object); }
  ax::TypeId element_type_id() override { return inner_.element_type_id(); }
  ax::TypeId value_type_id() override { return inner_.value_type_id(); }
  ax::TypeId array_type_id() override { return inner_.array_type_id(); }
  ax::TypeId string_type_id() override { return inner_.string_type_id(); }
  ax::TypeId boolean_type_id() override { return inner_.boolean_type_id(); }
  ax::TypeId number_type_id() override { return inner_.number_type_id(); }
  std::int64_t array_count(ax::Ref array) override { return inner_.array_count(array); }
  ax::Ref array_value_at(ax::Ref array, std::int64_t index) override {
    return inner_.array_value_at(array, index);
  }
  std::optional<std::string> string_to_utf8(ax::Ref string) override {
    return inner_.string_to_utf8(string);
  }
  std::optional<std::int64_t> number_to_int64(ax::Ref number) override {
    return inner_.number_to_int64(number);
  }
  ax::Ref boolean_true() override { return inner_.boolean_true(); }
  ax::Ref boolean_false() override { return inner_.boolean_false(); }
  bool boolean_value(ax::Ref boolean) override { return inner_.boolean_value(boolean); }
  ax::Ref retain(ax::Ref object) override { return inner_.retain(object); }
  void release(ax::Ref object) override { inner_.release(object); }
  bool equal(ax::Ref a, ax::Ref b) override { return inner_.equal(a, b); }
  void post_event(ax::Ref event) override { inner_.post_event(event); }
  std::optional<std::vector<std::optional<ax::WorkspaceApplication>>>
  workspace_running_applications() override {
    return inner_.workspace_running_applications();
  }
  Clock::time_point now() override { return inner_.now(); }
  void sleep_for(Clock::duration duration) override { inner_.sleep_for(duration); }

 protected:
  ax::Ref create_application_raw(ax::Pid pid) override;
  ax::Error copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                     ax::Ref* value) override;
  ax::Error copy_multiple_attribute_values_raw(ax::Ref element,
                                               std::span<const std::string_view> attributes,
                                               ax::Error* errors, ax::Ref* values) override;
  // A hit test asks the application too: guarded as a read.
  ax::Error copy_element_at_position_raw(ax::Ref application, ax::Point at,
                                         ax::Ref* element) override;
  ax::Ref create_point_value_raw(ax::Point p) override;
  ax::Ref create_size_value_raw(ax::Size s) override;
  ax::Ref create_string_raw(std::string_view utf8) override;
  ax::Ref create_dictionary_raw(ax::Ref key, ax::Ref value) override;
  ax::Ref create_mouse_event_raw(ax::MouseEventType type, ax::Point at,
                                 ax::MouseButton button) override;

 private:
  // Hands the caller the reference `owned` holds (+1), as the raw
  // operations do.
  ax::Ref pass_on(const ax::CfOwned& owned);
  // Whether a call may reach the application now: not stalled, or stalled
  // long enough ago to ask again.
  bool may_ask();
  // Notes a call that started at `start` and answered `error`; an action's
  // timing out does not stall the guard, though it keeps a stalled one so.
  void settle(Clock::time_point start, ax::Error error, bool action);

  ax::Api& inner_;
  bool stalled_ = false;
  Clock::time_point last_unanswered_{};
};

}  // namespace tessaframe::platform::ax
