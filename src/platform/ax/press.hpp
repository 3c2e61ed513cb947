// Pressing a control, and what the answer does and does not say.
//
// kAXErrorCannotComplete means the application did not answer in time: it
// was busy (a plug-in window that takes its time to open, a modal callback)
// or it hangs. The press may well have happened, so it counts as "pressed,
// not confirmed", never as refused: pressing the same control again, or the
// next candidate, could undo it or open something else. Whoever presses
// confirms by reading the state afterwards. Every other error code means the
// press did not happen.
#pragma once

#include <chrono>
#include <optional>

#include "platform/ax/api.hpp"

namespace tessaframe::platform::ax {

enum class PressAnswer {
  kRefused,      // the press did not happen
  kPressed,      // answered 0
  kUnconfirmed,  // kAXErrorCannotComplete: pressed, not confirmed
};

inline PressAnswer press_answer(ax::Error code) {
  if (code == ax::kSuccess) return PressAnswer::kPressed;
  if (code == ax::kErrorCannotComplete) return PressAnswer::kUnconfirmed;
  return PressAnswer::kRefused;
}

// Performs "AXPress" on `element`. With `timeout`, the press waits that long
// for its answer instead of the global messaging timeout: an application may
// do modal or long work inside an action (a plug-in building its editor), and
// a press that times out is only "pressed, not confirmed". The element's own
// timeout is put back to the global one afterwards.
inline PressAnswer press(ax::Api& api, ax::Ref element,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  const bool own_timeout =
      timeout && api.set_element_messaging_timeout(element, *timeout) == ax::kSuccess;
  const PressAnswer answer = press_answer(api.perform_action(element, ax::action::kPress));
  if (own_timeout) (void)api.set_element_messaging_timeout(element, std::chrono::milliseconds(0));
  return answer;
}

}  // namespace tessaframe::platform::ax
