// A test-only stand-in for the Core Foundation, Accessibility and Core
// Graphics event entry points that the native ax::Api calls. It serves a
// simulated desktop's model through handles that behave like the real ones:
// every copy of an element is a new object (compare with care), strings are
// UTF-16 inside and hand out a direct UTF-8 pointer only when ASCII, booleans
// are two shared constants, arrays and dictionaries retain what they hold.
//
// It counts every retain and release and records a fault for each use of an
// unknown or already freed reference, each release too many, each object of
// the wrong kind handed to a function, and each argument the real framework
// would not take. Freed objects are kept until reset() so that a late release
// is seen, not aliased by a new object at the same address.
//
// Calls that carry an element go to that element's desktop; the others
// (trust checks, application elements, mouse events) go to the bound one.
// Thread safety: every entry point may be called from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ax/api.hpp"
#include "platform/macos/native/frameworks.hpp"

namespace tessaframe::testing::fake_cf {

// The desktop that calls without an element go to; null unbinds.
void bind_desktop(platform::ax::Api* desktop);

struct Audit {
  std::size_t live_objects = 0;  // created and not yet freed
  long constant_balance = 0;     // references to the boolean constants handed out, net
  std::size_t retains = 0;
  std::size_t releases = 0;
  std::vector<std::string> faults;
  std::string live_description;  // one line per live object
};
Audit audit();

// Forgets freed objects and faults. Objects still alive are abandoned, not
// freed: the desktop they point into may be gone.
void reset();

// The fake frameworks' switch table: how the C entry points answer before a
// call reaches the desktop (which keeps a table of its own for its model).
// What only this level has: the messaging timeout as the native code sets it
// through AXUIElementSetMessagingTimeout, globally on the system-wide element
// or on one element, which does not carry to elements copied from it (as on a
// Mac). Waits run on the element's desktop's clock. Replaced as a whole.
enum class Entry { kCopyAttributeValue, kSetAttributeValue, kPerformAction };

struct CallFault {
  pid_t pid = 0;                        // 0: any application
  platform::ax::Ref element = nullptr;  // the desktop's own element; null: any
  Entry entry = Entry::kCopyAttributeValue;
  std::string name{};  // attribute or action; empty: any
  AXError error = kAXErrorCannotComplete;
  // kPerformAction: handed on to the desktop all the same, at once or
  // `effect_delay` after the answer (when a later call notices the time).
  bool takes_effect = false;
  std::chrono::milliseconds effect_delay{0};
};

// An application busy for a while that then answers again: every call made
// during the span waits until it ends or the element's messaging timeout
// passes, whichever comes first, and fails with kAXErrorCannotComplete in the
// second case (a write or action still reaches the desktop: a write at once,
// an action when the span ends).
struct BusySpan {
  pid_t pid = 0;
  std::chrono::milliseconds length{0};
  // Absent: started by every AXPress to the application, which reaches the
  // desktop when the span ends (so the window it opens comes after it).
  // Otherwise: starts this long after the table is set, on the clock of the
  // desktop bound then.
  std::optional<std::chrono::milliseconds> starts_after{};
};

struct Switches {
  std::vector<CallFault> calls{};
  // Every call to the application takes this long (pid 0: every application
  // without an entry); past the messaging timeout it fails with
  // kAXErrorCannotComplete, though a write or action still happens.
  std::map<pid_t, std::chrono::microseconds> latency{};
  // Every call waits out the messaging timeout, then kAXErrorCannotComplete.
  std::set<pid_t> hung{};
  std::vector<BusySpan> busy{};
  // The workspace listing of the backend adds the helper's own process
  // (getpid()), whose calls wait out the timeout: its main thread is busy.
  bool own_process_listed = false;
};
void set_switches(Switches switches);
Switches switches();

// What the native code set on one element's reference is also handed to the
// desktop for the element (so that the desktop's own waits follow it); the
// desktop holds it per element, not per reference.
// What the native code set on the system-wide element, in seconds; absent
// until set (or after it was set to 0, the default again).
std::optional<float> global_messaging_timeout();
// What a process that never sets the timeout waits (about six seconds).
inline constexpr std::chrono::milliseconds kDefaultMessagingTimeout{6000};

// A string of UTF-16 code units, which may hold what UTF-8 cannot (an
// unpaired surrogate). A new reference.
CFStringRef create_utf16_string(const std::u16string& units);

}  // namespace tessaframe::testing::fake_cf
