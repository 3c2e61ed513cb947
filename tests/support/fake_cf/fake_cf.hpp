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

#include <cstddef>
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

// A string of UTF-16 code units, which may hold what UTF-8 cannot (an
// unpaired surrogate). A new reference.
CFStringRef create_utf16_string(const std::u16string& units);

}  // namespace tessaframe::testing::fake_cf
