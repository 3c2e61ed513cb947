// The simulated desktop's switch table: how applications refuse, stall and
// answer late, the way a real desktop's do. One table per desktop, replaced
// as a whole (SimDesktop::set_faults); the model's own quirks (a window that
// refuses to move, a stuck wrench) stay with the model in scene.hpp.
//
// What a real application does that the kinder model would not:
// - it answers any attribute read, attribute write or action with an error
//   code of its own;
// - it is busy inside an action (a slow plug-in window, a modal callback):
//   the action answers kAXErrorCannotComplete and still happens, at once or
//   a while later;
// - it answers slowly (latency), or not at all (hung): every call to a hung
//   application waits out the messaging timeout and then fails with
//   kAXErrorCannotComplete. A call whose latency exceeds the timeout fails the
//   same way, though a write or action still happens.
// - it is busy for a while and then answers again (a large plug-in builds
//   its editor on the main thread): see BusySpan.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ax/api.hpp"
#include "platform/sim/scene.hpp"

namespace tessaframe::platform::sim {

// The three kinds of call that cross to an application's process.
enum class CallKind { Read, Write, Action };

// The name a read of several attributes at once goes by in the switch table
// (a row naming one attribute answers for that attribute's entry alone).
inline constexpr std::string_view kMultipleAttributesCall = "AXUIElementCopyMultipleAttributeValues";
// ... and the hit test (a read of the application element).
inline constexpr std::string_view kElementAtPositionCall = "AXUIElementCopyElementAtPosition";

// One row: which calls it catches and how they are answered.
struct CallFault {
  // Which calls: of this element (0: any) of this application (0: any), of
  // this kind, naming this attribute or action (empty: any).
  NodeId element = 0;
  ax::Pid pid = 0;
  CallKind kind = CallKind::Read;
  std::string name{};
  // The answer instead of the model's.
  ax::Error error = ax::kErrorCannotComplete;
  // Actions only: the action still happens, `effect_delay` after the answer
  // (zero: before the answer comes back).
  bool takes_effect = false;
  std::chrono::milliseconds effect_delay{0};
  // How many matching calls it catches before it stops; 0: all of them.
  std::size_t times = 0;
};

// One span of time in which an application answers nothing and then comes
// back. Every call made during it waits until the span ends or the caller's
// messaging timeout passes, whichever comes first; one that gives up first
// fails with kAXErrorCannotComplete (a write or action is still carried out
// when the span ends). A span is started either by a press that opens a
// plug-in window (the press itself is then inside the span: the window appears
// when the span ends) or at a moment.
struct BusySpan {
  ax::Pid pid = 0;
  std::chrono::milliseconds length{0};
  // Absent: started by every press that opens a plug-in window of `pid`.
  // Otherwise: starts this long after the table is set (zero: at once).
  std::optional<std::chrono::milliseconds> starts_after{};
};

struct FaultTable {
  std::vector<CallFault> calls{};
  // The round trip of every call to the application (pid 0: to every
  // application without an entry of its own).
  std::map<ax::Pid, std::chrono::microseconds> latency{};
  // Applications that answer nothing, for ever.
  std::set<ax::Pid> hung{};
  // Applications that are busy for a while and then answer again.
  std::vector<BusySpan> busy{};
  // The helper's own process (getpid()) in the running-application list, as
  // the accessory application a Mac shows. Its main thread is taken to be
  // busy (an export or a modal panel runs there), so it answers nothing.
  bool own_process_listed = false;
};

// What a process gets when it never sets the messaging timeout (about six
// seconds on current macOS).
inline constexpr std::chrono::milliseconds kSystemDefaultMessagingTimeout{6000};

}  // namespace tessaframe::platform::sim
