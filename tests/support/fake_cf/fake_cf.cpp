/*
 * Stands in for the C functions of CoreFoundation, Accessibility and event posting that the native
 * layer calls, and serves them from the bound simulated desktop. Each object handed out is an Obj
 * owned by objects and recognised through known, with its own reference count. A release to zero
 * marks the object dead instead of freeing it, so later use or leaks surface as faults or in
 * audit. Each element call first passes intercept_locked, where the switch table can delay, refuse
 * or hold back the call on the desktop's virtual clock. All state is behind mu, and reset empties
 * it.
 */
#include "support/fake_cf/fake_cf.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tessaframe::testing::fake_cf {
namespace {

namespace ax = platform::ax;

// Type ids as a real process would show them: distinct, stable, not small
// indexes that a confused caller could hit by chance.
constexpr CFTypeID kStringType = 7;
constexpr CFTypeID kDictionaryType = 18;
constexpr CFTypeID kArrayType = 19;
constexpr CFTypeID kBooleanType = 21;
constexpr CFTypeID kNullType = 16;
constexpr CFTypeID kNumberType = 22;
constexpr CFTypeID kElementType = 0x1a5;
constexpr CFTypeID kValueType = 0x1a6;
constexpr CFTypeID kEventType = 0x2b1;

std::string_view type_name(CFTypeID type) {
  switch (type) {
    case kStringType:
      return "CFString";
    case kDictionaryType:
      return "CFDictionary";
    case kArrayType:
      return "CFArray";
    case kBooleanType:
      return "CFBoolean";
    case kNullType:
      return "CFNull";
    case kNumberType:
      return "CFNumber";
    case kElementType:
      return "AXUIElement";
    case kValueType:
      return "AXValue";
    case kEventType:
      return "CGEvent";
    default:
      return "?";
  }
}

// Only the fields for an object's type are used. refs starts at 1 for the creator. At zero, dead
// is set but the object stays in objects, so later use of the pointer is caught.
struct Obj {
  CFTypeID type = 0;
  long refs = 1;
  bool dead = false;
  // elements and events: the desktop's own reference
  ax::Api* desktop = nullptr;
  // For elements and events, the desktop reference this object keeps. It is dropped when the
  // object dies.
  ax::CfOwned inner{};
  // strings
  std::u16string units{};
  // Set only when every unit is ASCII. CFStringGetCStringPtr answers from it, and answers null
  // otherwise.
  std::optional<std::string> ascii{};  // the direct pointer's bytes
  // arrays, dictionaries (one pair: entries[0] key, entries[1] value)
  std::vector<Obj*> entries{};
  // values
  AXValueType value_kind = kAXValueTypeIllegal;
  // x and y of a point, width and height of a size, or the error code of an AXError value.
  double a = 0, b = 0;
  // numbers
  std::variant<std::int64_t, double> number{};
  // booleans
  bool boolean = false;
  // elements: the application (as AXUIElementGetPid tells), the system-wide
  // element, a messaging timeout of this reference's own
  pid_t pid = 0;
  bool system_wide = false;
  // In seconds. When unset, intercept_locked uses the global timeout, or the default if that is
  // unset too. Setting 0 unsets it.
  std::optional<float> timeout{};
};

struct Constant {
  Obj obj;
  // Retains minus releases. The constants are never freed, so audit reports this balance instead
  // of a live object.
  long balance = 0;
};

std::mutex mu;
ax::Api* bound = nullptr;
std::vector<std::unique_ptr<Obj>> objects;
// Holds live and dead objects alike. A pointer that is not here is an unknown reference.
std::unordered_set<const Obj*> known;
Constant true_constant{.obj = {.type = kBooleanType, .boolean = true}};
Constant false_constant{.obj = {.type = kBooleanType, .boolean = false}};
Constant null_constant{.obj = {.type = kNullType}};
std::size_t retain_count = 0;
std::size_t release_count = 0;
std::vector<std::string> faults;
Switches table;
// Time on the bound desktop's clock when the table was set. Busy spans with a starts_after count
// from here.
std::optional<ax::Api::Clock::time_point> table_set_at;
// The end of the span the last AXPress started, per application.
std::map<pid_t, ax::Api::Clock::time_point> press_busy_until;
// The timeout set on the system-wide element. Elements without a timeout of their own use it.
std::optional<float> global_timeout;
// Actions that still happen later: the element is held until then.
struct Delayed {
  ax::Api::Clock::time_point due;
  Obj* element;
  std::string action;
};
// Each entry holds one reference on its element, taken when the action was delayed and given back
// once it fires.
std::vector<Delayed> delayed;

Constant* constant_of(const Obj* obj) {
  if (obj == &true_constant.obj) return &true_constant;
  if (obj == &false_constant.obj) return &false_constant;
  if (obj == &null_constant.obj) return &null_constant;
  return nullptr;
}

void fault(std::string_view entry, std::string_view what) {
  faults.push_back(std::string(entry) + ": " + std::string(what));
}

// The live object behind `ref`, or null with a fault.
Obj* find(const void* ref, std::string_view entry) {
  if (ref == nullptr) {
    fault(entry, "null reference");
    return nullptr;
  }
  auto* obj = static_cast<Obj*>(const_cast<void*>(ref));
  // Constants live outside objects, so they pass before the known check.
  if (constant_of(obj) != nullptr) return obj;
  if (!known.contains(obj)) {
    fault(entry, "unknown reference");
    return nullptr;
  }
  if (obj->dead) {
    fault(entry, "freed " + std::string(type_name(obj->type)) + " used");
    return nullptr;
  }
  return obj;
}

// A type mismatch is a fault that names both types and gives null, so the entry point returns its
// failure answer.
Obj* expect(const void* ref, CFTypeID type, std::string_view entry) {
  Obj* obj = find(ref, entry);
  if (obj == nullptr) return nullptr;
  if (obj->type != type) {
    fault(entry, "got a " + std::string(type_name(obj->type)) + " where a " +
                     std::string(type_name(type)) + " belongs");
    return nullptr;
  }
  return obj;
}

// objects keeps ownership. The pointer returned is the caller's reference, with refs already at 1.
Obj* make(Obj init) {
  objects.push_back(std::make_unique<Obj>(std::move(init)));
  Obj* obj = objects.back().get();
  known.insert(obj);
  return obj;
}

Obj* hand_out_constant(bool value) {
  Constant& c = value ? true_constant : false_constant;
  // Handing out a constant counts as a retain the caller must release.
  ++c.balance;
  return &c.obj;
}

void release_locked(Obj* obj, std::string_view entry) {
  if (Constant* c = constant_of(obj)) {
    // A constant only counts down, and a negative balance is a fault.
    if (--c->balance < 0) fault(entry, "boolean constant released more often than retained");
    return;
  }
  if (--obj->refs > 0) return;
  // On death the desktop reference is dropped, and each entry is released once to match the retain
  // taken when the container was built. Each entry's own count decides whether it dies too.
  obj->dead = true;
  obj->inner.reset();
  for (Obj* entry_obj : obj->entries) release_locked(entry_obj, entry);
  obj->entries.clear();
}

// The sequence length comes from the lead byte. Code points from 0x10000 up become a surrogate
// pair. Example: U+1F600 gives 0xF600 after subtracting, so 0xD800+0x3D and 0xDC00+0x200, which is
// 0xD83D 0xDE00.
std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    std::size_t n = 0;
    if (c < 0x80) {
      cp = c, n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1f, n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0f, n = 3;
    } else {
      cp = c & 0x07, n = 4;
    }
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Rejects bad lead bytes, missing or malformed continuation bytes, overlong forms, surrogates and
// code points past 0x10FFFF. CFStringCreateWithBytes answers null for such input.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // 0x7f >> n keeps the lead byte's payload bits: 5 for two bytes, 4 for three, 3 for four.
    char32_t cp = n == 1 ? c : c & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // The smallest code point each length may encode. For example, 0xC0 0x80 decodes to 0 with n=2
    // and is refused as overlong.
    const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

Obj* make_string(std::u16string units) {
  Obj init{.type = kStringType};
  bool ascii = true;
  for (char16_t u : units) ascii = ascii && u < 0x80;
  if (ascii) init.ascii = std::string(units.begin(), units.end());
  init.units = std::move(units);
  return make(std::move(init));
}

// A high surrogate followed by a low one becomes one four-byte character. A lone surrogate is
// encoded on its own as three bytes.
std::string utf8_of(const Obj& string) {
  std::string out;
  const auto& u = string.units;
  for (std::size_t i = 0; i < u.size(); ++i) {
    char32_t cp = u[i];
    if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < u.size() && u[i + 1] >= 0xdc00 &&
        u[i + 1] < 0xe000) {
      cp = 0x10000 + ((cp - 0xd800) << 10) + (u[i + 1] - 0xdc00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  return out;
}

// A new object standing for the desktop's `ref` (which stays the desktop's);
// elements belong to application `pid`, and start without a timeout of their
// own whatever the element they were copied from had.
Obj* from_desktop(ax::Api& desktop, ax::Ref ref, std::string_view entry, pid_t pid) {
  // Dispatches on the desktop's type ids. Each kind becomes a fresh object with refs 1, owned by
  // the caller.
  const ax::TypeId type = desktop.type_id(ref);
  if (type == desktop.element_type_id()) {
    return make({.type = kElementType,
                 .desktop = &desktop,
                 .inner = ax::CfOwned::retain(desktop, ref),
                 .pid = pid});
  }
  if (type == desktop.string_type_id()) {
    return make_string(utf16_of(desktop.string_to_utf8(ref).value_or("")));
  }
  // Booleans map onto the shared constants, and each one handed out counts one toward the balance.
  if (type == desktop.boolean_type_id()) return hand_out_constant(desktop.boolean_value(ref));
  if (type == desktop.number_type_id()) {
    Obj init{.type = kNumberType};
    // The desktop shows only whole numbers; anything else is a fraction here.
    if (const auto n = desktop.number_to_int64(ref)) {
      init.number = *n;
    } else {
      // A number the desktop cannot give as int64 becomes 0.5, so CFNumberGetValue reports it as
      // lossy.
      init.number = 0.5;
    }
    return make(std::move(init));
  }
  if (type == desktop.value_type_id()) {
    Obj init{.type = kValueType};
    switch (desktop.value_type(ref)) {
      case ax::ValueType::Point: {
        const auto p = desktop.value_point(ref).value_or(ax::Point{});
        init.value_kind = kAXValueTypeCGPoint, init.a = p.x, init.b = p.y;
        break;
      }
      case ax::ValueType::Size: {
        const auto s = desktop.value_size(ref).value_or(ax::Size{});
        init.value_kind = kAXValueTypeCGSize, init.a = s.width, init.b = s.height;
        break;
      }
      case ax::ValueType::Illegal:
        // A value of a kind nobody here reads, such as a range.
        init.value_kind = 4;
        break;
    }
    return make(std::move(init));
  }
  if (type == desktop.array_type_id()) {
    Obj init{.type = kArrayType};
    const std::int64_t count = desktop.array_count(ref);
    // Each entry becomes an object of its own. An entry of no known kind is left out, so the array
    // can be shorter than the desktop's.
    for (std::int64_t i = 0; i < count; ++i) {
      if (Obj* entry_obj = from_desktop(desktop, desktop.array_value_at(ref, i), entry, pid)) {
        init.entries.push_back(entry_obj);
      }
    }
    return make(std::move(init));
  }
  fault(entry, "the desktop answered with an object of no known kind");
  return nullptr;
}

// The desktop's form of a value we handed out, for writes.
ax::CfOwned to_desktop(ax::Api& desktop, Obj& obj, std::string_view entry) {
  switch (obj.type) {
    case kValueType:
      if (obj.value_kind == kAXValueTypeCGPoint) return desktop.create_point_value({obj.a, obj.b});
      if (obj.value_kind == kAXValueTypeCGSize) return desktop.create_size_value({obj.a, obj.b});
      break;
    case kBooleanType:
      return ax::CfOwned::retain(desktop,
                                 obj.boolean ? desktop.boolean_true() : desktop.boolean_false());
    case kStringType:
      return desktop.create_string(utf8_of(obj));
    case kElementType:
      // An element passes only to the desktop it came from, as its inner reference. Any other case
      // ends in the fault below.
      if (obj.desktop == &desktop) return obj.inner;
      break;
    default:
      break;
  }
  fault(entry, "cannot pass a " + std::string(type_name(obj.type)) + " to the desktop");
  // An empty result, which callers answer as an illegal argument.
  return {};
}

std::optional<std::string> name_of(CFStringRef name, std::string_view entry) {
  Obj* obj = expect(name, kStringType, entry);
  if (obj == nullptr) return std::nullopt;
  return utf8_of(*obj);
}

// Calls that carry no element need a desktop bound through bind_desktop.
ax::Api* bound_desktop(std::string_view entry) {
  if (bound == nullptr) fault(entry, "no desktop bound");
  return bound;
}

// Hands delayed actions that have fallen due to their desktops.
void fire_delayed_locked(ax::Api& desktop) {
  const auto now = desktop.now();
  // A stable sort keeps actions that fall due together in the order they were delayed.
  std::stable_sort(delayed.begin(), delayed.end(),
                   [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
  // Firing stops at the first action not yet due or belonging to another desktop. That action and
  // everything after it stay queued.
  while (!delayed.empty() && delayed.front().due <= now && delayed.front().element->desktop == &desktop) {
    const Delayed late = delayed.front();
    delayed.erase(delayed.begin());
    (void)desktop.perform_action(late.element->inner.get(), late.action);
    // Gives back the reference taken in delay_action_locked.
    release_locked(late.element, "delayed action");
  }
}

// How the switch table answers one call to `element`: whether it goes on to
// the desktop, and the code the caller gets instead of the desktop's.
struct Verdict {
  bool forward = true;
  std::optional<AXError> answer{};
};

// Returns the latest end among the span the last press started and the running starts_after spans.
// It is empty when none runs. Example: with the table set at 0 and a span starting after 100 ms
// with a length of 500 ms, a call at 300 ms is busy until 600 ms.
std::optional<ax::Api::Clock::time_point> busy_until_locked(pid_t pid,
                                                           ax::Api::Clock::time_point now) {
  std::optional<ax::Api::Clock::time_point> until;
  if (const auto pressed = press_busy_until.find(pid);
      pressed != press_busy_until.end() && pressed->second > now) {
    until = pressed->second;
  }
  for (const BusySpan& span : table.busy) {
    // Spans without starts_after are started by presses and handled in intercept_locked. Without a
    // table time, starts_after spans never run.
    if (span.pid != pid || !span.starts_after || !table_set_at) continue;
    const auto start = *table_set_at + *span.starts_after;
    const auto end = start + span.length;
    if (start <= now && now < end && (!until || end > *until)) until = end;
  }
  return until;
}

// Holds the element until the action reaches the desktop at `due`.
void delay_action_locked(Obj& element, ax::Api::Clock::time_point due, std::string_view name) {
  // The extra reference keeps the element alive even if the caller releases it before the action
  // falls due.
  ++element.refs;
  delayed.push_back({due, &element, std::string(name)});
}

// Checks run in a fixed order on the virtual clock. First, due delayed actions fire. The own
// process or a hung application waits the whole timeout and fails. A busy span longer than the
// timeout waits the timeout, and a shorter one is waited out. An AXPress starts a press span.
// Latency is waited out or times out. Last, the first matching call fault row decides.
Verdict intercept_locked(Obj& element, Entry entry, std::string_view name) {
  ax::Api& desktop = *element.desktop;
  fire_delayed_locked(desktop);
  const bool own = table.own_process_listed && element.pid == ::getpid();
  // The element's own timeout comes first, then the system-wide one, then the default.
  const std::chrono::duration<float> timeout =
      element.timeout ? std::chrono::duration<float>(*element.timeout)
      : global_timeout ? std::chrono::duration<float>(*global_timeout)
                       : std::chrono::duration<float>(kDefaultMessagingTimeout);
  const auto wait = std::chrono::duration_cast<ax::Api::Clock::duration>(timeout);
  if (own || table.hung.contains(element.pid)) {
    desktop.sleep_for(wait);
    // The call is never forwarded, so the desktop is not asked at all.
    return {false, kAXErrorCannotComplete};
  }
  if (const auto until = busy_until_locked(element.pid, desktop.now())) {
    const auto remaining = *until - desktop.now();
    if (remaining > wait) {
      desktop.sleep_for(wait);
      // While busy, a refused press still happens when the span ends. A write is forwarded but
      // answered cannot-complete, and a read is lost.
      if (entry == Entry::kPerformAction) delay_action_locked(element, *until, name);
      return {entry == Entry::kSetAttributeValue, kAXErrorCannotComplete};
    }
    // A span that ends within the timeout only delays the call by what is left of it.
    desktop.sleep_for(remaining);
  }
  if (entry == Entry::kPerformAction && name == "AXPress") {
    for (const BusySpan& span : table.busy) {
      // Only the first press span for this application counts. The press reaches the desktop at
      // the span's end.
      if (span.pid != element.pid || span.starts_after) continue;
      const auto end = desktop.now() + span.length;
      press_busy_until[element.pid] = end;
      delay_action_locked(element, end, name);
      // Example with a 1 s timeout: a 1500 ms span waits 1 s and answers cannot-complete, and the
      // window opens at 1500 ms. A 400 ms span waits 400 ms and answers success.
      const bool answered = span.length <= wait;
      desktop.sleep_for(answered ? ax::Api::Clock::duration(span.length) : wait);
      return {false, answered ? kAXErrorSuccess : kAXErrorCannotComplete};
    }
  }
  auto latency = table.latency.find(element.pid);
  // An entry for pid 0 applies to every application that has no entry of its own.
  if (latency == table.latency.end()) latency = table.latency.find(0);
  if (latency != table.latency.end()) {
    if (latency->second > wait) {
      desktop.sleep_for(wait);
      // Reads are dropped. Writes and actions still reach the desktop but answer cannot-complete.
      return {entry != Entry::kCopyAttributeValue, kAXErrorCannotComplete};
    }
    desktop.sleep_for(latency->second);
  }
  for (const CallFault& row : table.calls) {
    // A row matches when its pid (0 for any), element (null for any), entry and name (none for
    // any) all fit. The first matching row wins.
    if ((row.pid != 0 && row.pid != element.pid) ||
        (row.element != nullptr && row.element != element.inner.get()) || row.entry != entry ||
        (!row.name.empty() && row.name != name)) {
      continue;
    }
    if (entry == Entry::kPerformAction && row.takes_effect) {
      // A row that takes effect without delay forwards the call now, and its error replaces the
      // desktop's answer.
      if (row.effect_delay <= row.effect_delay.zero()) return {true, row.error};
      // With a delay, the action is queued for later and the caller gets the error now.
      delay_action_locked(element, desktop.now() + row.effect_delay, name);
    }
    return {false, row.error};
  }
  // The default verdict forwards the call and keeps the desktop's answer.
  return {};
}

}  // namespace

void bind_desktop(ax::Api* desktop) {
  const std::lock_guard lock(mu);
  bound = desktop;
}

Audit audit() {
  const std::lock_guard lock(mu);
  Audit out;
  for (const auto& obj : objects) {
    if (obj->dead) continue;
    ++out.live_objects;
    out.live_description += std::string(type_name(obj->type)) + " with " +
                            std::to_string(obj->refs) + " reference(s)\n";
  }
  // A nonzero sum means some constant was retained and released an unequal number of times.
  out.constant_balance = true_constant.balance + false_constant.balance + null_constant.balance;
  out.retains = retain_count;
  out.releases = release_count;
  out.faults = faults;
  return out;
}

void set_switches(Switches switches) {
  const std::lock_guard lock(mu);
  table = std::move(switches);
  // A new table restarts every busy span. Press spans are forgotten, and starts_after spans count
  // from the bound desktop's now. With no desktop bound, they never run.
  press_busy_until.clear();
  table_set_at.reset();
  if (bound != nullptr) table_set_at = bound->now();
}

Switches switches() {
  const std::lock_guard lock(mu);
  return table;
}

std::optional<float> global_messaging_timeout() {
  const std::lock_guard lock(mu);
  return global_timeout;
}

void reset() {
  const std::lock_guard lock(mu);
  // Held elements of actions that never fell due are abandoned below.
  delayed.clear();
  table = {};
  table_set_at.reset();
  press_busy_until.clear();
  global_timeout.reset();
  for (auto& obj : objects) {
    // Abandoned on purpose: its desktop reference may point into a desktop
    // that no longer exists.
    if (!obj->dead) (void)obj.release();
  }
  objects.clear();
  // Afterwards, any pointer kept from before reset is an unknown reference.
  known.clear();
  faults.clear();
  true_constant.balance = 0;
  false_constant.balance = 0;
  null_constant.balance = 0;
  retain_count = 0;
  release_count = 0;
}

CFStringRef create_utf16_string(const std::u16string& units) {
  const std::lock_guard lock(mu);
  return static_cast<CFStringRef>(static_cast<const void*>(make_string(units)));
}

}  // namespace tessaframe::testing::fake_cf

using tessaframe::testing::fake_cf::Obj;
namespace fake = tessaframe::testing::fake_cf;
namespace tax = tessaframe::platform::ax;

namespace {
template <typename T>
T as(const Obj* obj) {
  return static_cast<T>(static_cast<const void*>(obj));
}
}  // namespace

extern "C" {

// The callback tables only need distinct addresses, because CFArrayCreate and CFDictionaryCreate
// compare pointers to check that they were passed.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFBooleanRef kCFBooleanTrue = as<CFBooleanRef>(&fake::true_constant.obj);
const CFBooleanRef kCFBooleanFalse = as<CFBooleanRef>(&fake::false_constant.obj);
const CFNullRef kCFNull = as<CFNullRef>(&fake::null_constant.obj);
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{};
const CFArrayCallBacks kCFTypeArrayCallBacks{};

CFTypeRef CFRetain(CFTypeRef cf) {
  const std::lock_guard lock(fake::mu);
  ++fake::retain_count;
  Obj* obj = fake::find(cf, "CFRetain");
  // A bad reference is recorded as a fault and returned unchanged. retain_count still counts it.
  if (obj == nullptr) return cf;
  if (auto* c = fake::constant_of(obj)) {
    ++c->balance;
  } else {
    ++obj->refs;
  }
  return cf;
}

void CFRelease(CFTypeRef cf) {
  const std::lock_guard lock(fake::mu);
  ++fake::release_count;
  if (Obj* obj = fake::find(cf, "CFRelease")) fake::release_locked(obj, "CFRelease");
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  const std::lock_guard lock(fake::mu);
  Obj* a = fake::find(cf1, "CFEqual");
  Obj* b = fake::find(cf2, "CFEqual");
  // Apart from elements, equality is identity, so two strings with the same text are unequal here.
  if (a == nullptr || b == nullptr) return cf1 == cf2;
  // Each copy of an element is its own object here, as on a Mac: equal when
  // both stand for the same element of the desktop.
  if (a->type == fake::kElementType && b->type == fake::kElementType) {
    return a->inner.get() == b->inner.get();
  }
  return cf1 == cf2;
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::find(cf, "CFGetTypeID");
  // 0 marks a reference with no live object behind it. No type id here is 0.
  return obj == nullptr ? 0 : obj->type;
}

CFTypeID CFArrayGetTypeID(void) { return fake::kArrayType; }
CFTypeID CFStringGetTypeID(void) { return fake::kStringType; }
CFTypeID CFBooleanGetTypeID(void) { return fake::kBooleanType; }
CFTypeID CFNullGetTypeID(void) { return fake::kNullType; }
CFTypeID CFNumberGetTypeID(void) { return fake::kNumberType; }
CFTypeID AXUIElementGetTypeID(void) { return fake::kElementType; }
CFTypeID AXValueGetTypeID(void) { return fake::kValueType; }

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(theArray, fake::kArrayType, "CFArrayGetCount");
  return obj == nullptr ? 0 : static_cast<CFIndex>(obj->entries.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(theArray, fake::kArrayType, "CFArrayGetValueAtIndex");
  if (obj == nullptr) return nullptr;
  if (idx < 0 || static_cast<std::size_t>(idx) >= obj->entries.size()) {
    // An index outside the array is a fault and answers null.
    fake::fault("CFArrayGetValueAtIndex", "index out of range");
    return nullptr;
  }
  // Returned without a retain, following the get rule: the array keeps its reference.
  return obj->entries[static_cast<std::size_t>(idx)];
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation) {
  const std::lock_guard lock(fake::mu);
  if (encoding != kCFStringEncodingUTF8 || isExternalRepresentation != 0 || numBytes < 0) {
    fake::fault("CFStringCreateWithBytes", "unexpected arguments");
    return nullptr;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes),
                              static_cast<std::size_t>(numBytes));
  if (!fake::valid_utf8(text)) return nullptr;  // as the framework answers
  return as<CFStringRef>(fake::make_string(fake::utf16_of(text)));
}

CFIndex CFStringGetLength(CFStringRef theString) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(theString, fake::kStringType, "CFStringGetLength");
  return obj == nullptr ? 0 : static_cast<CFIndex>(obj->units.size());
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(theString, fake::kStringType, "CFStringGetCStringPtr");
  // Only all-ASCII strings give a direct pointer, so callers must fall back to copying bytes when
  // they get null.
  if (obj == nullptr || encoding != kCFStringEncodingUTF8 || !obj->ascii) return nullptr;
  return obj->ascii->c_str();
}

// Converts the units in range one character at a time, with a valid surrogate pair as one
// character. It returns the units converted and puts the bytes used in usedBufLen. A null buffer
// only measures. Example: "aé" with a 2-byte buffer fits 'a', but é's 2 bytes would make 3, so it
// returns 1 unit and 1 byte.
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                         UInt8 lossByte, Boolean isExternalRepresentation, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(theString, fake::kStringType, "CFStringGetBytes");
  if (usedBufLen != nullptr) *usedBufLen = 0;
  if (obj == nullptr) return 0;
  const auto& u = obj->units;
  if (encoding != kCFStringEncodingUTF8 || isExternalRepresentation != 0 || range.location < 0 ||
      range.length < 0 || static_cast<std::size_t>(range.location + range.length) > u.size()) {
    fake::fault("CFStringGetBytes", "unexpected arguments");
    return 0;
  }
  CFIndex converted = 0;
  CFIndex used = 0;
  const auto end = static_cast<std::size_t>(range.location + range.length);
  for (auto i = static_cast<std::size_t>(range.location); i < end;) {
    std::size_t width = 1;
    std::string bytes;
    const char16_t c = u[i];
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < end && u[i + 1] >= 0xdc00 && u[i + 1] < 0xe000) {
      width = 2;
    } else if (c >= 0xd800 && c < 0xe000) {
      // A lone surrogate ends the conversion when lossByte is 0. Otherwise lossByte takes its
      // place.
      if (lossByte == 0) break;
      bytes = std::string(1, static_cast<char>(lossByte));
    }
    if (bytes.empty()) {
      // A temporary object that is never registered, built only to reuse utf8_of.
      fake::Obj piece{.type = fake::kStringType, .units = u.substr(i, width)};
      bytes = fake::utf8_of(piece);
    }
    if (buffer != nullptr) {
      if (used + static_cast<CFIndex>(bytes.size()) > maxBufLen) break;
      std::memcpy(buffer + used, bytes.data(), bytes.size());
    }
    used += static_cast<CFIndex>(bytes.size());
    converted += static_cast<CFIndex>(width);
    i += width;
  }
  if (usedBufLen != nullptr) *usedBufLen = used;
  return converted;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(boolean, fake::kBooleanType, "CFBooleanGetValue");
  return obj != nullptr && obj->boolean ? 1 : 0;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(number, fake::kNumberType, "CFNumberGetValue");
  if (obj == nullptr) return 0;
  // Only the signed 64-bit type is modelled. Anything else is a fault.
  if (theType != kCFNumberSInt64Type || valuePtr == nullptr) {
    fake::fault("CFNumberGetValue", "unexpected arguments");
    return 0;
  }
  if (const auto* whole = std::get_if<std::int64_t>(&obj->number)) {
    std::memcpy(valuePtr, whole, sizeof *whole);
    return 1;
  }
  // The framework stores the truncated value and answers that it was lossy.
  const auto truncated = static_cast<std::int64_t>(std::get<double>(obj->number));
  std::memcpy(valuePtr, &truncated, sizeof truncated);
  return 0;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
  const std::lock_guard lock(fake::mu);
  if (callBacks != &kCFTypeArrayCallBacks) {
    // Without them the array would hold its contents unretained.
    fake::fault("CFArrayCreate", "not made with the type callbacks");
  }
  if (numValues < 0 || (numValues > 0 && values == nullptr)) {
    fake::fault("CFArrayCreate", "no values");
    return nullptr;
  }
  Obj init{.type = fake::kArrayType};
  // Every value is checked before any is retained, so a bad value returns null without leaving
  // retains behind.
  for (CFIndex i = 0; i < numValues; ++i) {
    Obj* held = fake::find(values[i], "CFArrayCreate");
    if (held == nullptr) return nullptr;
    init.entries.push_back(held);
  }
  for (Obj* held : init.entries) {
    if (auto* c = fake::constant_of(held)) {
      ++c->balance;
    } else {
      ++held->refs;
    }
  }
  return as<CFArrayRef>(fake::make(std::move(init)));
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  const std::lock_guard lock(fake::mu);
  if (keyCallBacks != &kCFTypeDictionaryKeyCallBacks ||
      valueCallBacks != &kCFTypeDictionaryValueCallBacks) {
    // Without them the dictionary would hold its contents unretained.
    fake::fault("CFDictionaryCreate", "not made with the type callbacks");
  }
  // Only one-pair dictionaries are modelled. AXIsProcessTrustedWithOptions reads entries[0] as the
  // key and entries[1] as the value.
  if (numValues != 1) {
    fake::fault("CFDictionaryCreate", "expected one pair");
    return nullptr;
  }
  Obj* key = fake::find(keys[0], "CFDictionaryCreate");
  Obj* value = fake::find(values[0], "CFDictionaryCreate");
  if (key == nullptr || value == nullptr) return nullptr;
  for (Obj* held : {key, value}) {
    if (auto* c = fake::constant_of(held)) {
      ++c->balance;
    } else {
      ++held->refs;
    }
  }
  return as<CFDictionaryRef>(fake::make({.type = fake::kDictionaryType, .entries = {key, value}}));
}

Boolean AXIsProcessTrusted(void) {
  const std::lock_guard lock(fake::mu);
  tax::Api* desktop = fake::bound_desktop("AXIsProcessTrusted");
  return desktop != nullptr && desktop->is_process_trusted() ? 1 : 0;
}

Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options) {
  const std::lock_guard lock(fake::mu);
  tax::Api* desktop = fake::bound_desktop("AXIsProcessTrustedWithOptions");
  Obj* dict = fake::expect(options, fake::kDictionaryType, "AXIsProcessTrustedWithOptions");
  if (desktop == nullptr || dict == nullptr) return 0;
  Obj* key = fake::expect(dict->entries[0], fake::kStringType, "AXIsProcessTrustedWithOptions");
  Obj* value = fake::expect(dict->entries[1], fake::kBooleanType, "AXIsProcessTrustedWithOptions");
  if (key == nullptr || value == nullptr) return 0;
  // The options are rebuilt on the desktop's side, so its trust check sees the same key and
  // boolean.
  const tax::CfOwned sim_key = desktop->create_string(fake::utf8_of(*key));
  const tax::CfOwned sim_options = desktop->create_dictionary(
      sim_key.get(), value->boolean ? desktop->boolean_true() : desktop->boolean_false());
  return desktop->is_process_trusted_with_options(sim_options.get()) ? 1 : 0;
}

AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
  const std::lock_guard lock(fake::mu);
  tax::Api* desktop = fake::bound_desktop("AXUIElementCreateApplication");
  if (desktop == nullptr) return nullptr;
  tax::CfOwned app = desktop->create_application(pid);
  // The helper's own process is no application of the desktop's; a Mac
  // makes its element like any other's.
  const bool own = fake::table.own_process_listed && pid == ::getpid();
  // With the switch on, the own process gets an element with no desktop reference.
  // intercept_locked answers every call on it before that matters.
  if (!app && !own) return nullptr;
  return as<AXUIElementRef>(fake::make(
      {.type = fake::kElementType, .desktop = desktop, .inner = std::move(app), .pid = pid}));
}

AXUIElementRef AXUIElementCreateSystemWide(void) {
  const std::lock_guard lock(fake::mu);
  tax::Api* desktop = fake::bound_desktop("AXUIElementCreateSystemWide");
  if (desktop == nullptr) return nullptr;
  // Has no desktop reference. Apart from setting the global timeout, calls on it end in the switch
  // table's answer or in an illegal argument.
  return as<AXUIElementRef>(
      fake::make({.type = fake::kElementType, .desktop = desktop, .system_wide = true}));
}

AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(element, fake::kElementType, "AXUIElementSetMessagingTimeout");
  // The negated comparison also refuses NaN, since NaN >= 0 is false.
  if (obj == nullptr || !(timeoutInSeconds >= 0.0f)) return kAXErrorIllegalArgument;
  const std::optional<float> timeout =
      timeoutInSeconds == 0.0f ? std::nullopt : std::optional<float>(timeoutInSeconds);
  if (!obj->system_wide) {
    obj->timeout = timeout;
    // The own process's element has no desktop reference, so its timeout is only kept here.
    if (!obj->inner) return kAXErrorSuccess;
    return obj->desktop->set_element_messaging_timeout(
        obj->inner.get(), std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::duration<float>(timeoutInSeconds)));
  }
  fake::global_timeout = timeout;
  // The desktop's own waits (its hung applications) follow the same setting.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<float>(timeoutInSeconds));
  return obj->desktop->set_messaging_timeout(ms);
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                      CFTypeRef* value) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(element, fake::kElementType, "AXUIElementCopyAttributeValue");
  const auto name = fake::name_of(attribute, "AXUIElementCopyAttributeValue");
  if (obj == nullptr || !name || value == nullptr) return kAXErrorIllegalArgument;
  // The intercept runs before the inner check, so the switch table also answers calls on elements
  // without a desktop reference.
  if (const auto v = fake::intercept_locked(*obj, fake::Entry::kCopyAttributeValue, *name);
      v.answer) {
    return *v.answer;
  }
  if (!obj->inner) return kAXErrorIllegalArgument;
  tax::Copied copied = obj->desktop->copy_attribute_value(obj->inner.get(), *name);
  if (copied.error != tax::kSuccess) return copied.error;
  *value = fake::from_desktop(*obj->desktop, copied.value.get(), "AXUIElementCopyAttributeValue",
                              obj->pid);
  // A value of no known kind becomes null and is answered as no value.
  return *value == nullptr ? kAXErrorNoValue : kAXErrorSuccess;
}

AXError AXUIElementCopyMultipleAttributeValues(AXUIElementRef element, CFArrayRef attributes,
                                               AXCopyMultipleAttributeOptions options,
                                               CFArrayRef* values) {
  constexpr std::string_view kEntry = "AXUIElementCopyMultipleAttributeValues";
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(element, fake::kElementType, kEntry);
  Obj* asked = fake::expect(attributes, fake::kArrayType, kEntry);
  if (obj == nullptr || asked == nullptr || values == nullptr) return kAXErrorIllegalArgument;
  if (options != 0) fake::fault(kEntry, "only the read that does not stop on an error is modelled");
  std::vector<std::string> names;
  for (Obj* name : asked->entries) {
    const auto text = fake::name_of(as<CFStringRef>(name), kEntry);
    // A name that is not a string fails the whole read before the switch table sees it.
    if (!text) return kAXErrorIllegalArgument;
    names.push_back(*text);
  }
  // One crossing: the rows of the switch table that catch any read catch it.
  if (const auto v = fake::intercept_locked(*obj, fake::Entry::kCopyAttributeValue,
                                            kEntry);
      v.answer) {
    return *v.answer;
  }
  if (!obj->inner) return kAXErrorIllegalArgument;
  const std::vector<std::string_view> views(names.begin(), names.end());
  tax::CopiedMany copied = obj->desktop->copy_multiple_attribute_values(obj->inner.get(), views);
  if (copied.error != tax::kSuccess) return copied.error;
  Obj init{.type = fake::kArrayType};
  for (const tax::Copied& entry : copied.values) {
    Obj* made = nullptr;
    // A failure for one attribute becomes an entry and does not fail the read. No value becomes
    // kCFNull. Any other error becomes an AXError value carrying its code, and a success of
    // unknown kind becomes no-value.
    if (entry.error == tax::kSuccess) made = fake::from_desktop(*obj->desktop, entry.value.get(), kEntry, obj->pid);
    if (made == nullptr && entry.error == tax::kErrorNoValue) {
      // An attribute without a value comes back as the null object in this
      // read, as a Mac answers it; the entry is lent by the array.
      made = &fake::null_constant.obj;
      ++fake::null_constant.balance;
    } else if (made == nullptr) {
      made = fake::make({.type = fake::kValueType,
                         .value_kind = kAXValueTypeAXError,
                         .a = static_cast<double>(entry.error == tax::kSuccess ? kAXErrorNoValue
                                                                               : entry.error)});
    }
    init.entries.push_back(made);
  }
  *values = as<CFArrayRef>(fake::make(std::move(init)));
  return kAXErrorSuccess;
}

AXError AXUIElementCopyElementAtPosition(AXUIElementRef application, float x, float y,
                                         AXUIElementRef* element) {
  constexpr std::string_view kEntry = "AXUIElementCopyElementAtPosition";
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(application, fake::kElementType, kEntry);
  if (obj == nullptr || element == nullptr) return kAXErrorIllegalArgument;
  *element = nullptr;
  // A crossing like a read: the switch table's rows for any read catch it.
  if (const auto v = fake::intercept_locked(*obj, fake::Entry::kCopyAttributeValue, kEntry);
      v.answer) {
    return *v.answer;
  }
  if (!obj->inner) return kAXErrorIllegalArgument;
  const tax::Copied found = obj->desktop->copy_element_at_position(
      obj->inner.get(), {static_cast<double>(x), static_cast<double>(y)});
  if (found.error != tax::kSuccess) return found.error;
  // Anything other than an element is a fault, answered as a failure.
  if (obj->desktop->type_id(found.value.get()) != obj->desktop->element_type_id()) {
    fake::fault(kEntry, "the desktop answered with something other than an element");
    return kAXErrorFailure;
  }
  *element =
      as<AXUIElementRef>(fake::from_desktop(*obj->desktop, found.value.get(), kEntry, obj->pid));
  return *element == nullptr ? kAXErrorNoValue : kAXErrorSuccess;
}

AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                     CFTypeRef value) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(element, fake::kElementType, "AXUIElementSetAttributeValue");
  const auto name = fake::name_of(attribute, "AXUIElementSetAttributeValue");
  // find, not expect: any kind of value is accepted here, and to_desktop decides what it can pass.
  Obj* arg = fake::find(value, "AXUIElementSetAttributeValue");
  if (obj == nullptr || !name || arg == nullptr) return kAXErrorIllegalArgument;
  const auto v = fake::intercept_locked(*obj, fake::Entry::kSetAttributeValue, *name);
  if (!v.forward) return *v.answer;
  if (!obj->inner) return kAXErrorIllegalArgument;
  const tax::CfOwned sim_value =
      fake::to_desktop(*obj->desktop, *arg, "AXUIElementSetAttributeValue");
  if (!sim_value) return kAXErrorIllegalArgument;
  const AXError done = obj->desktop->set_attribute_value(obj->inner.get(), *name, sim_value.get());
  // When the switch table forwarded with an answer, the caller gets that answer whatever the
  // desktop returned.
  return v.answer.value_or(done);
}

AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(element, fake::kElementType, "AXUIElementPerformAction");
  const auto name = fake::name_of(action, "AXUIElementPerformAction");
  if (obj == nullptr || !name) return kAXErrorIllegalArgument;
  const auto v = fake::intercept_locked(*obj, fake::Entry::kPerformAction, *name);
  if (!v.forward) return *v.answer;
  if (!obj->inner) return kAXErrorIllegalArgument;
  const AXError done = obj->desktop->perform_action(obj->inner.get(), *name);
  // Likewise, a forwarded press with a table answer gets that answer even though the desktop
  // performed it.
  return v.answer.value_or(done);
}

AXValueRef AXValueCreate(AXValueType theType, const void* valuePtr) {
  const std::lock_guard lock(fake::mu);
  if (valuePtr == nullptr) return nullptr;
  Obj init{.type = fake::kValueType, .value_kind = theType};
  if (theType == kAXValueTypeCGPoint) {
    const auto* p = static_cast<const CGPoint*>(valuePtr);
    init.a = p->x, init.b = p->y;
  } else if (theType == kAXValueTypeCGSize) {
    const auto* s = static_cast<const CGSize*>(valuePtr);
    init.a = s->width, init.b = s->height;
  } else {
    // Only points and sizes can be made here. Any other kind is a fault and gives null.
    fake::fault("AXValueCreate", "a kind this code never makes");
    return nullptr;
  }
  return as<AXValueRef>(fake::make(std::move(init)));
}

AXValueType AXValueGetType(AXValueRef value) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(value, fake::kValueType, "AXValueGetType");
  if (obj == nullptr) return kAXValueTypeIllegal;
  return obj->value_kind;
}

Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr) {
  const std::lock_guard lock(fake::mu);
  Obj* obj = fake::expect(value, fake::kValueType, "AXValueGetValue");
  // A kind mismatch answers 0 without recording a fault.
  if (obj == nullptr || valuePtr == nullptr || obj->value_kind != theType) return 0;
  if (theType == kAXValueTypeCGPoint) {
    *static_cast<CGPoint*>(valuePtr) = CGPoint{obj->a, obj->b};
  } else if (theType == kAXValueTypeCGSize) {
    *static_cast<CGSize*>(valuePtr) = CGSize{obj->a, obj->b};
  } else if (theType == kAXValueTypeAXError) {
    *static_cast<AXError*>(valuePtr) = static_cast<AXError>(obj->a);
  } else {
    return 0;
  }
  return 1;
}

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType,
                                   CGPoint mouseCursorPosition, CGMouseButton mouseButton) {
  const std::lock_guard lock(fake::mu);
  // A source other than null is a fault, but the event is still made.
  if (source != nullptr) fake::fault("CGEventCreateMouseEvent", "unexpected event source");
  tax::Api* desktop = fake::bound_desktop("CGEventCreateMouseEvent");
  if (desktop == nullptr) return nullptr;
  tax::CfOwned event = desktop->create_mouse_event(static_cast<tax::MouseEventType>(mouseType),
                                                   {mouseCursorPosition.x, mouseCursorPosition.y},
                                                   static_cast<tax::MouseButton>(mouseButton));
  if (!event) return nullptr;
  Obj* obj = fake::make({.type = fake::kEventType, .desktop = desktop, .inner = std::move(event)});
  return static_cast<CGEventRef>(static_cast<void*>(obj));
}

void CGEventPost(CGEventTapLocation tap, CGEventRef event) {
  const std::lock_guard lock(fake::mu);
  // A tap other than the HID tap is a fault, but the event is still posted.
  if (tap != kCGHIDEventTap) fake::fault("CGEventPost", "not the HID event tap");
  Obj* obj = fake::expect(event, fake::kEventType, "CGEventPost");
  if (obj != nullptr) obj->desktop->post_event(obj->inner.get());
}

}  // extern "C"
