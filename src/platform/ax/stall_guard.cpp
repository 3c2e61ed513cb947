#include "platform/ax/stall_guard.hpp"

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"

namespace tessaframe::platform::ax {

namespace {

// A failed call that took this long has waited out the timeout (a little
// below it: a real clock wakes a hair early or late). An unanswered call made
// before the process set its timeout takes the system's longer default.
constexpr auto kStallThreshold = kMessagingTimeout * 9 / 10;

}  // namespace

void set_messaging_timeout_at_start(ax::Api& api) {
  const ax::Error code = api.set_messaging_timeout(kMessagingTimeout);
  if (code != ax::kSuccess) {
    TF_LOG(log::Level::Warn, kAxLogTarget, "[ax] messaging timeout not set",
           {"timeout_ms", kMessagingTimeout.count()}, {"code", code});
    return;
  }
  TF_LOG(log::Level::Info, kAxLogTarget, "[ax] messaging timeout set",
         {"timeout_ms", kMessagingTimeout.count()});
}

ax::Ref StallGuard::pass_on(const ax::CfOwned& owned) {
  return owned ? inner_.retain(owned.get()) : nullptr;
}

bool StallGuard::may_ask() {
  return !stalled_ || inner_.now() - last_unanswered_ >= kAskAgainAfter;
}

void StallGuard::settle(Clock::time_point start, ax::Error error, bool action) {
  const Clock::time_point end = inner_.now();
  if (error == ax::kErrorCannotComplete && end - start >= kStallThreshold) {
    if (action && !stalled_) return;
    last_unanswered_ = end;
    if (stalled_) return;
    stalled_ = true;
    TF_LOG(log::Level::Debug, kAxLogTarget,
           "[ax] application did not answer within the messaging timeout; not asked again in this "
           "operation until a pause has passed");
    return;
  }
  if (!stalled_) return;
  stalled_ = false;
  TF_LOG(log::Level::Debug, kAxLogTarget, "[ax] application answers again");
}

ax::Error StallGuard::copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                               ax::Ref* value) {
  *value = nullptr;
  if (!may_ask()) return ax::kErrorCannotComplete;
  const Clock::time_point start = inner_.now();
  const ax::Copied copied = inner_.copy_attribute_value(element, attribute);
  settle(start, copied.error, false);
  *value = pass_on(copied.value);
  return copied.error;
}

ax::Error StallGuard::copy_multiple_attribute_values_raw(
    ax::Ref element, std::span<const std::string_view> attributes, ax::Error* errors,
    ax::Ref* values) {
  if (!may_ask()) return ax::kErrorCannotComplete;
  const Clock::time_point start = inner_.now();
  ax::CopiedMany copied = inner_.copy_multiple_attribute_values(element, attributes);
  settle(start, copied.error, false);
  for (std::size_t i = 0; i < copied.values.size() && i < attributes.size(); ++i) {
    errors[i] = copied.values[i].error;
    values[i] = pass_on(copied.values[i].value);
  }
  return copied.error;
}

ax::Error StallGuard::copy_element_at_position_raw(ax::Ref application, ax::Point at,
                                                   ax::Ref* element) {
  *element = nullptr;
  if (!may_ask()) return ax::kErrorCannotComplete;
  const Clock::time_point start = inner_.now();
  const ax::Copied copied = inner_.copy_element_at_position(application, at);
  settle(start, copied.error, false);
  *element = pass_on(copied.value);
  return copied.error;
}

ax::Error StallGuard::set_attribute_value(ax::Ref element, std::string_view attribute,
                                          ax::Ref value) {
  if (!may_ask()) return ax::kErrorCannotComplete;
  const Clock::time_point start = inner_.now();
  const ax::Error error = inner_.set_attribute_value(element, attribute, value);
  settle(start, error, false);
  return error;
}

ax::Error StallGuard::perform_action(ax::Ref element, std::string_view action) {
  if (!may_ask()) return kActionNotSent;
  const Clock::time_point start = inner_.now();
  const ax::Error error = inner_.perform_action(element, action);
  settle(start, error, true);
  return error;
}

ax::Ref StallGuard::create_application_raw(ax::Pid pid) {
  return pass_on(inner_.create_application(pid));
}

ax::Ref StallGuard::create_point_value_raw(ax::Point p) {
  return pass_on(inner_.create_point_value(p));
}

ax::Ref StallGuard::create_size_value_raw(ax::Size s) {
  return pass_on(inner_.create_size_value(s));
}

ax::Ref StallGuard::create_string_raw(std::string_view utf8) {
  return pass_on(inner_.create_string(utf8));
}

ax::Ref StallGuard::create_dictionary_raw(ax::Ref key, ax::Ref value) {
  return pass_on(inner_.create_dictionary(key, value));
}

ax::Ref StallGuard::create_mouse_event_raw(ax::MouseEventType type, ax::Point at,
                                           ax::MouseButton button) {
  return pass_on(inner_.create_mouse_event(type, at, button));
}

}  // namespace tessaframe::platform::ax
