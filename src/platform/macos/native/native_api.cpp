#include "platform/macos/native/native_api.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/macos/native/frameworks.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::macos::native {

namespace {

// Ref is the boundary's spelling of CFTypeRef; these name the kind a
// framework call expects.
template <typename T>
T as(ax::Ref ref) {
  return static_cast<T>(ref);
}

}  // namespace

NativeApi::NativeApi(NativeHost host) : host_(std::move(host)) {}

bool NativeApi::is_element(ax::Ref object) {
  return object != nullptr && CFGetTypeID(object) == AXUIElementGetTypeID();
}

// --- trust ---

bool NativeApi::is_process_trusted() { return AXIsProcessTrusted() != 0; }

bool NativeApi::is_process_trusted_with_options(ax::Ref options) {
  return AXIsProcessTrustedWithOptions(as<CFDictionaryRef>(options)) != 0;
}

// --- messaging ---

ax::Error NativeApi::set_messaging_timeout(std::chrono::milliseconds timeout) {
  if (timeout < timeout.zero()) return ax::kErrorIllegalArgument;
  // Only the system-wide element's timeout applies to elements copied later;
  // one set on an application element stays with that one reference.
  const ax::CfOwned system_wide = ax::CfOwned::adopt(*this, AXUIElementCreateSystemWide());
  if (!system_wide) return ax::kErrorFailure;
  const auto seconds = std::chrono::duration<float>(timeout).count();
  return static_cast<ax::Error>(
      AXUIElementSetMessagingTimeout(as<AXUIElementRef>(system_wide.get()), seconds));
}

ax::Error NativeApi::set_element_messaging_timeout(ax::Ref element,
                                                  std::chrono::milliseconds timeout) {
  if (!is_element(element) || timeout < timeout.zero()) return ax::kErrorIllegalArgument;
  const auto seconds = std::chrono::duration<float>(timeout).count();
  return static_cast<ax::Error>(
      AXUIElementSetMessagingTimeout(as<AXUIElementRef>(element), seconds));
}

// --- elements ---

ax::Ref NativeApi::create_application_raw(ax::Pid pid) {
  if (pid <= 0) return nullptr;
  return AXUIElementCreateApplication(static_cast<pid_t>(pid));
}

ax::Error NativeApi::copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                              ax::Ref* value) {
  *value = nullptr;
  if (!is_element(element)) return ax::kErrorIllegalArgument;
  const ax::CfOwned name = create_string(attribute);
  if (!name) return ax::kErrorIllegalArgument;
  CFTypeRef copied = nullptr;
  const AXError error = AXUIElementCopyAttributeValue(as<AXUIElementRef>(element),
                                                      as<CFStringRef>(name.get()), &copied);
  *value = copied;
  return static_cast<ax::Error>(error);
}

ax::Error NativeApi::copy_multiple_attribute_values_raw(
    ax::Ref element, std::span<const std::string_view> attributes, ax::Error* errors,
    ax::Ref* values) {
  for (std::size_t i = 0; i < attributes.size(); ++i) values[i] = nullptr;
  if (!is_element(element)) return ax::kErrorIllegalArgument;
  std::vector<ax::CfOwned> names;
  std::vector<const void*> raw_names;
  for (const std::string_view attribute : attributes) {
    names.push_back(create_string(attribute));
    if (!names.back()) return ax::kErrorIllegalArgument;
    raw_names.push_back(names.back().get());
  }
  const ax::CfOwned asked = ax::CfOwned::adopt(
      *this, CFArrayCreate(kCFAllocatorDefault, raw_names.data(),
                           static_cast<CFIndex>(raw_names.size()), &kCFTypeArrayCallBacks));
  if (!asked) return ax::kErrorIllegalArgument;
  CFArrayRef answered = nullptr;
  // Without "stop on error": every attribute gets its entry, a failed one an
  // AXValue holding its error.
  const AXError error = AXUIElementCopyMultipleAttributeValues(
      as<AXUIElementRef>(element), as<CFArrayRef>(asked.get()), 0, &answered);
  const ax::CfOwned owned = ax::CfOwned::adopt(*this, answered);
  if (error != kAXErrorSuccess) return static_cast<ax::Error>(error);
  if (!owned || CFGetTypeID(answered) != CFArrayGetTypeID() ||
      CFArrayGetCount(answered) != static_cast<CFIndex>(attributes.size())) {
    return ax::kErrorFailure;
  }
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const void* entry = CFArrayGetValueAtIndex(answered, static_cast<CFIndex>(i));
    errors[i] = ax::kErrorNoValue;
    // The null object stands for an attribute without a value: never a success.
    if (entry == nullptr || CFGetTypeID(entry) == CFNullGetTypeID()) continue;
    if (CFGetTypeID(entry) == AXValueGetTypeID() &&
        AXValueGetType(as<AXValueRef>(entry)) == static_cast<AXValueType>(kAXValueTypeAXError)) {
      AXError failed = kAXErrorFailure;
      if (AXValueGetValue(as<AXValueRef>(entry), static_cast<AXValueType>(kAXValueTypeAXError),
                          &failed) == 0) {
        failed = kAXErrorFailure;
      }
      errors[i] = static_cast<ax::Error>(failed);
      continue;
    }
    // Entries are lent by the array: the caller gets its own reference.
    values[i] = CFRetain(entry);
    errors[i] = ax::kSuccess;
  }
  return ax::kSuccess;
}

ax::Error NativeApi::copy_element_at_position_raw(ax::Ref application, ax::Point at,
                                                  ax::Ref* element) {
  *element = nullptr;
  if (!is_element(application)) return ax::kErrorIllegalArgument;
  AXUIElementRef found = nullptr;
  const AXError error = AXUIElementCopyElementAtPosition(
      as<AXUIElementRef>(application), static_cast<float>(at.x), static_cast<float>(at.y), &found);
  *element = found;
  return static_cast<ax::Error>(error);
}

ax::Error NativeApi::set_attribute_value(ax::Ref element, std::string_view attribute,
                                         ax::Ref value) {
  if (!is_element(element) || value == nullptr) return ax::kErrorIllegalArgument;
  const ax::CfOwned name = create_string(attribute);
  if (!name) return ax::kErrorIllegalArgument;
  return static_cast<ax::Error>(AXUIElementSetAttributeValue(as<AXUIElementRef>(element),
                                                             as<CFStringRef>(name.get()), value));
}

ax::Error NativeApi::perform_action(ax::Ref element, std::string_view action) {
  if (!is_element(element)) return ax::kErrorIllegalArgument;
  const ax::CfOwned name = create_string(action);
  if (!name) return ax::kErrorIllegalArgument;
  return static_cast<ax::Error>(
      AXUIElementPerformAction(as<AXUIElementRef>(element), as<CFStringRef>(name.get())));
}

// --- geometry values ---

ax::Ref NativeApi::create_point_value_raw(ax::Point p) {
  const CGPoint point{p.x, p.y};
  return AXValueCreate(static_cast<AXValueType>(kAXValueTypeCGPoint), &point);
}

ax::Ref NativeApi::create_size_value_raw(ax::Size s) {
  const CGSize size{s.width, s.height};
  return AXValueCreate(static_cast<AXValueType>(kAXValueTypeCGSize), &size);
}

ax::ValueType NativeApi::value_type(ax::Ref value) {
  if (value == nullptr || CFGetTypeID(value) != AXValueGetTypeID()) return ax::ValueType::Illegal;
  switch (static_cast<std::uint32_t>(AXValueGetType(as<AXValueRef>(value)))) {
    case kAXValueTypeCGPoint:
      return ax::ValueType::Point;
    case kAXValueTypeCGSize:
      return ax::ValueType::Size;
    default:
      return ax::ValueType::Illegal;
  }
}

std::optional<ax::Point> NativeApi::value_point(ax::Ref value) {
  if (value_type(value) != ax::ValueType::Point) return std::nullopt;
  CGPoint point{};
  if (AXValueGetValue(as<AXValueRef>(value), static_cast<AXValueType>(kAXValueTypeCGPoint),
                      &point) == 0) {
    return std::nullopt;
  }
  return ax::Point{point.x, point.y};
}

std::optional<ax::Size> NativeApi::value_size(ax::Ref value) {
  if (value_type(value) != ax::ValueType::Size) return std::nullopt;
  CGSize size{};
  if (AXValueGetValue(as<AXValueRef>(value), static_cast<AXValueType>(kAXValueTypeCGSize), &size) ==
      0) {
    return std::nullopt;
  }
  return ax::Size{size.width, size.height};
}

// --- type identification ---

// 0 is no type of Core Foundation's, so null matches no wanted kind.
ax::TypeId NativeApi::type_id(ax::Ref object) {
  return object == nullptr ? 0 : CFGetTypeID(object);
}
ax::TypeId NativeApi::element_type_id() { return AXUIElementGetTypeID(); }
ax::TypeId NativeApi::value_type_id() { return AXValueGetTypeID(); }
ax::TypeId NativeApi::array_type_id() { return CFArrayGetTypeID(); }
ax::TypeId NativeApi::string_type_id() { return CFStringGetTypeID(); }
ax::TypeId NativeApi::boolean_type_id() { return CFBooleanGetTypeID(); }
ax::TypeId NativeApi::number_type_id() { return CFNumberGetTypeID(); }

// --- arrays ---

std::int64_t NativeApi::array_count(ax::Ref array) {
  if (type_id(array) != CFArrayGetTypeID()) return 0;
  return CFArrayGetCount(as<CFArrayRef>(array));
}

ax::Ref NativeApi::array_value_at(ax::Ref array, std::int64_t index) {
  // Core Foundation stops the process on an index out of range.
  if (index < 0 || index >= array_count(array)) return nullptr;
  return CFArrayGetValueAtIndex(as<CFArrayRef>(array), static_cast<CFIndex>(index));
}

// --- strings ---

ax::Ref NativeApi::create_string_raw(std::string_view utf8) {
  if (util::sanitize_utf8(utf8) != utf8) return nullptr;
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<CFIndex>::max())) return nullptr;
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                                 static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

std::optional<std::string> NativeApi::string_to_utf8(ax::Ref string) {
  if (type_id(string) != CFStringGetTypeID()) return std::nullopt;
  const auto text = as<CFStringRef>(string);
  // Strings stored as UTF-8 or ASCII hand out their bytes without a copy.
  if (const char* direct = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) return direct;

  const CFIndex length = CFStringGetLength(text);
  if (length <= 0) return std::string();
  const CFRange all{0, length};
  CFIndex needed = 0;
  // With no loss byte the conversion stops at the first character that has
  // no UTF-8 form; such a string reads as empty rather than cut short.
  if (CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &needed) != length) {
    return std::string();
  }
  std::string out(static_cast<std::size_t>(needed), '\0');
  CFIndex used = 0;
  if (CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false,
                       reinterpret_cast<UInt8*>(out.data()), needed, &used) != length) {
    return std::string();
  }
  out.resize(static_cast<std::size_t>(used));
  return out;
}

// --- numbers and booleans ---

std::optional<std::int64_t> NativeApi::number_to_int64(ax::Ref number) {
  if (type_id(number) != CFNumberGetTypeID()) return std::nullopt;
  std::int64_t value = 0;
  // False when the number is not exactly representable (a fraction, a huge double).
  if (CFNumberGetValue(as<CFNumberRef>(number), kCFNumberSInt64Type, &value) == 0) {
    return std::nullopt;
  }
  return value;
}

ax::Ref NativeApi::boolean_true() { return kCFBooleanTrue; }
ax::Ref NativeApi::boolean_false() { return kCFBooleanFalse; }

bool NativeApi::boolean_value(ax::Ref boolean) {
  if (type_id(boolean) != CFBooleanGetTypeID()) return false;
  return CFBooleanGetValue(as<CFBooleanRef>(boolean)) != 0;
}

// --- dictionaries ---

ax::Ref NativeApi::create_dictionary_raw(ax::Ref key, ax::Ref value) {
  if (key == nullptr || value == nullptr) return nullptr;
  const void* keys[] = {key};
  const void* values[] = {value};
  // The type callbacks make the dictionary retain both and release them with itself.
  return CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

// --- reference counting ---

// Both framework calls stop the process on null.
ax::Ref NativeApi::retain(ax::Ref object) { return object == nullptr ? nullptr : CFRetain(object); }

bool NativeApi::equal(ax::Ref a, ax::Ref b) {
  // CFEqual must not see null.
  if (a == nullptr || b == nullptr) return a == b;
  return CFEqual(a, b) != 0;
}

void NativeApi::release(ax::Ref object) {
  if (object != nullptr) CFRelease(object);
}

// --- synthetic mouse events ---

ax::Ref NativeApi::create_mouse_event_raw(ax::MouseEventType type, ax::Point at,
                                          ax::MouseButton button) {
  return CGEventCreateMouseEvent(nullptr, static_cast<CGEventType>(type), CGPoint{at.x, at.y},
                                 static_cast<CGMouseButton>(button));
}

void NativeApi::post_event(ax::Ref event) {
  if (event == nullptr) return;
  CGEventPost(static_cast<CGEventTapLocation>(kCGHIDEventTap),
              static_cast<CGEventRef>(const_cast<void*>(event)));
}

// --- workspace and clock ---

std::optional<std::vector<std::optional<ax::WorkspaceApplication>>>
NativeApi::workspace_running_applications() {
  if (!host_.running_applications) return std::nullopt;
  return host_.running_applications();
}

ax::Api::Clock::time_point NativeApi::now() { return host_.now ? host_.now() : Clock::now(); }

void NativeApi::sleep_for(Clock::duration duration) {
  if (host_.sleep_for) {
    host_.sleep_for(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

}  // namespace tessaframe::platform::macos::native
