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

// Performs "AXPress" on `element`.
inline PressAnswer press(ax::Api& api, ax::Ref element) {
  return press_answer(api.perform_action(element, ax::action::kPress));
}

}  // namespace tessaframe::platform::ax
