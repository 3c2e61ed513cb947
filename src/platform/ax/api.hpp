// The window-system boundary of the Accessibility layer.
//
// `ax::Api` holds exactly the operations the layer calls: the trust check and
// prompt, application elements, attribute reads and writes, actions, point and
// size values, type identification, arrays, strings, numbers, booleans,
// reference counting, synthetic mouse events, the workspace's running
// applications and a clock. References are opaque handles (`Ref`) in the
// manner of Core Foundation's type references, so that the native
// implementation can pass them straight through.
//
// Ownership: every operation whose name starts with "create" or "copy" hands
// out a new reference, already wrapped in a `CfOwned`; everything else that
// returns a `Ref` lends it (valid while its container lives). `CfOwned` is the
// only code that releases.
//
// Thread safety: implementations must allow any operation on any thread,
// several at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaframe::platform::ax {

// One window-system object; null is nullptr.
using Ref = const void*;
using TypeId = unsigned long;
using Pid = std::int32_t;

// AX error codes: 0 is success, everything else is a failure whose number goes
// into error texts.
using Error = std::int32_t;
inline constexpr Error kSuccess = 0;
inline constexpr Error kErrorFailure = -25200;
inline constexpr Error kErrorIllegalArgument = -25201;
inline constexpr Error kErrorInvalidElement = -25202;
inline constexpr Error kErrorCannotComplete = -25204;
inline constexpr Error kErrorAttributeUnsupported = -25205;
inline constexpr Error kErrorActionUnsupported = -25206;
inline constexpr Error kErrorApiDisabled = -25211;
inline constexpr Error kErrorNoValue = -25212;

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// The kind of a boxed geometry value.
enum class ValueType : std::uint32_t { Illegal = 0, Point = 1, Size = 2 };

enum class MouseEventType : std::uint32_t { LeftMouseDown = 1, LeftMouseUp = 2 };
enum class MouseButton : std::uint32_t { Left = 0 };

// One entry of the workspace's running-application list, as the workspace
// reports it (names may be missing).
struct WorkspaceApplication {
  std::optional<std::string> localized_name;
  std::optional<std::string> bundle_identifier;
  Pid process_identifier = 0;
  std::int64_t activation_policy = 0;
  bool is_active = false;

  bool operator==(const WorkspaceApplication&) const = default;
};

// Background-only processes: they own no windows worth listing.
inline constexpr std::int64_t kActivationPolicyProhibited = 2;

// Attribute names.
namespace attr {
inline constexpr std::string_view kWindows = "AXWindows";
inline constexpr std::string_view kTitle = "AXTitle";
inline constexpr std::string_view kPosition = "AXPosition";
inline constexpr std::string_view kSize = "AXSize";
inline constexpr std::string_view kMinimized = "AXMinimized";
inline constexpr std::string_view kMain = "AXMain";
inline constexpr std::string_view kFrontmost = "AXFrontmost";
inline constexpr std::string_view kHidden = "AXHidden";
inline constexpr std::string_view kChildren = "AXChildren";
inline constexpr std::string_view kParent = "AXParent";
inline constexpr std::string_view kRole = "AXRole";
inline constexpr std::string_view kSubrole = "AXSubrole";
inline constexpr std::string_view kDescription = "AXDescription";
inline constexpr std::string_view kHelp = "AXHelp";
inline constexpr std::string_view kValue = "AXValue";
inline constexpr std::string_view kFocusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view kFocusedWindow = "AXFocusedWindow";
inline constexpr std::string_view kCloseButton = "AXCloseButton";
// Not localized, unlike the texts: where an application sets one, it names
// the control the same way in every UI language.
inline constexpr std::string_view kIdentifier = "AXIdentifier";
// An application's main window, as the application itself says.
inline constexpr std::string_view kMainWindow = "AXMainWindow";
}  // namespace attr

// Action names.
namespace action {
inline constexpr std::string_view kRaise = "AXRaise";
inline constexpr std::string_view kPress = "AXPress";
}  // namespace action

// Role and subrole values.
namespace role {
inline constexpr std::string_view kApplication = "AXApplication";
inline constexpr std::string_view kWindow = "AXWindow";
inline constexpr std::string_view kButton = "AXButton";
inline constexpr std::string_view kCheckBox = "AXCheckBox";
inline constexpr std::string_view kGroup = "AXGroup";
inline constexpr std::string_view kCloseButton = "AXCloseButton";
inline constexpr std::string_view kStandardWindow = "AXStandardWindow";
}  // namespace role

// Key of the one-entry options dictionary that asks for the permission prompt.
inline constexpr std::string_view kTrustedCheckOptionPrompt = "AXTrustedCheckOptionPrompt";

class Api;

// Owns exactly one reference. Copying retains, moving transfers, destruction
// releases once. The Api must outlive every handle it produced. Not
// synchronised: one handle is used by one thread at a time (the Api itself
// may be shared).
class CfOwned {
 public:
  CfOwned() = default;
  // Takes over a reference the caller owns (+1); a null ref gives an empty handle.
  static CfOwned adopt(Api& api, Ref ref);
  // Takes a new reference to a borrowed object; a null ref gives an empty handle.
  static CfOwned retain(Api& api, Ref ref);

  CfOwned(const CfOwned& other);
  CfOwned& operator=(const CfOwned& other);
  CfOwned(CfOwned&& other) noexcept;
  CfOwned& operator=(CfOwned&& other) noexcept;
  ~CfOwned();

  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  // Releases now; the handle becomes empty.
  void reset();

  // Same object: the same reference value.
  friend bool operator==(const CfOwned& a, const CfOwned& b) { return a.ref_ == b.ref_; }

 private:
  CfOwned(Api* api, Ref ref) : api_(api), ref_(ref) {}

  Api* api_ = nullptr;
  Ref ref_ = nullptr;
};

// Result of copying an attribute: the AX code, and the value only when the
// code is kSuccess.
struct Copied {
  Error error = kErrorNoValue;
  CfOwned value;
};

// Result of reading several attributes of one element in one round trip: the
// code of the call as a whole and, when it succeeded, one Copied per attribute
// asked, in the order asked, each with its own code.
struct CopiedMany {
  Error error = kErrorNoValue;
  std::vector<Copied> values;
};

class Api {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Api() = default;

  // --- trust ---
  virtual bool is_process_trusted() = 0;
  // True for the first caller only: the permission prompt is asked for at
  // most once per window-system session, and the process opens one session.
  // A fresh Api (a test's simulated desktop) starts over without a reset.
  // Virtual so that an Api layered over another one claims the other's.
  virtual bool claim_permission_prompt() { return !prompt_claimed_.exchange(true); }
  virtual bool permission_prompt_claimed() const { return prompt_claimed_.load(); }
  // `options` is a dictionary (see create_dictionary); the answer is advisory.
  virtual bool is_process_trusted_with_options(Ref options) = 0;

  // --- messaging ---
  // How long any call that crosses to another application (attribute reads
  // and writes, actions) waits for the answer before it fails with
  // kErrorCannotComplete, for every application the process talks to: the
  // timeout of the system-wide element, which is the only one that carries to
  // elements copied later. Answers the AX code of the setting itself.
  virtual Error set_messaging_timeout(std::chrono::milliseconds timeout) = 0;
  // The same for calls to `element` alone, through this reference only (a
  // copy of the same element keeps the global timeout); zero puts the global
  // timeout back for it.
  virtual Error set_element_messaging_timeout(Ref element, std::chrono::milliseconds timeout) = 0;

  // --- elements ---
  // Empty when the application element cannot be created.
  CfOwned create_application(Pid pid) { return CfOwned::adopt(*this, create_application_raw(pid)); }
  Copied copy_attribute_value(Ref element, std::string_view attribute);
  // One crossing to the application instead of one per attribute
  // (AXUIElementCopyMultipleAttributeValues without stopping on an error).
  CopiedMany copy_multiple_attribute_values(Ref element,
                                            std::span<const std::string_view> attributes);
  virtual Error set_attribute_value(Ref element, std::string_view attribute, Ref value) = 0;
  virtual Error perform_action(Ref element, std::string_view action) = 0;
  // The element at `at` (screen points, origin top left, as "AXPosition"),
  // asked of `application`: the window system hit-tests by window z-order,
  // so the element comes from whichever window is topmost there. The value
  // is an element when the code is kSuccess.
  Copied copy_element_at_position(Ref application, Point at);

  // --- geometry values ---
  CfOwned create_point_value(Point p) { return CfOwned::adopt(*this, create_point_value_raw(p)); }
  CfOwned create_size_value(Size s) { return CfOwned::adopt(*this, create_size_value_raw(s)); }
  // ValueType::Illegal when `value` is not a geometry value.
  virtual ValueType value_type(Ref value) = 0;
  virtual std::optional<Point> value_point(Ref value) = 0;
  virtual std::optional<Size> value_size(Ref value) = 0;

  // --- type identification ---
  virtual TypeId type_id(Ref object) = 0;
  virtual TypeId element_type_id() = 0;
  virtual TypeId value_type_id() = 0;
  virtual TypeId array_type_id() = 0;
  virtual TypeId string_type_id() = 0;
  virtual TypeId boolean_type_id() = 0;
  virtual TypeId number_type_id() = 0;

  // --- arrays (entries are lent for as long as the array lives) ---
  virtual std::int64_t array_count(Ref array) = 0;
  virtual Ref array_value_at(Ref array, std::int64_t index) = 0;

  // --- strings ---
  // Empty when `utf8` is not valid UTF-8.
  CfOwned create_string(std::string_view utf8) {
    return CfOwned::adopt(*this, create_string_raw(utf8));
  }
  // Absent when the object cannot be converted.
  virtual std::optional<std::string> string_to_utf8(Ref string) = 0;

  // --- numbers ---
  // Absent when the number is not exactly a 64-bit integer.
  virtual std::optional<std::int64_t> number_to_int64(Ref number) = 0;

  // --- booleans (shared constants, lent) ---
  virtual Ref boolean_true() = 0;
  virtual Ref boolean_false() = 0;
  virtual bool boolean_value(Ref boolean) = 0;

  // --- dictionaries: one key/value pair, both retained by the dictionary ---
  CfOwned create_dictionary(Ref key, Ref value) {
    return CfOwned::adopt(*this, create_dictionary_raw(key, value));
  }

  // --- reference counting (CfOwned's business only) ---
  virtual Ref retain(Ref object) = 0;
  virtual void release(Ref object) = 0;
  // Whether two references name the same object. Two copies of one element
  // are different references on macOS, so identity is asked, not compared.
  virtual bool equal(Ref a, Ref b) = 0;

  // --- synthetic mouse events ---
  // Empty when no event can be made.
  CfOwned create_mouse_event(MouseEventType type, Point at, MouseButton button) {
    return CfOwned::adopt(*this, create_mouse_event_raw(type, at, button));
  }
  // Posts to the HID event tap.
  virtual void post_event(Ref event) = 0;

  // --- workspace ---
  // Absent when the workspace or its list is unavailable; entries may be null.
  virtual std::optional<std::vector<std::optional<WorkspaceApplication>>>
  workspace_running_applications() = 0;

  // --- clock ---
  virtual Clock::time_point now() = 0;
  virtual void sleep_for(Clock::duration duration) = 0;

 protected:
  Api() = default;
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // The operations that hand out a new reference (+1), wrapped above.
  virtual Ref create_application_raw(Pid pid) = 0;
  virtual Error copy_attribute_value_raw(Ref element, std::string_view attribute, Ref* value) = 0;
  // Fills `errors` and `values` (as many as `attributes`; a value is +1, or
  // null where its error is not kSuccess). The default reads one attribute at
  // a time, so an Api that cannot do better needs nothing of its own.
  virtual Error copy_multiple_attribute_values_raw(Ref element,
                                                   std::span<const std::string_view> attributes,
                                                   Error* errors, Ref* values);
  virtual Error copy_element_at_position_raw(Ref application, Point at, Ref* element) = 0;
  virtual Ref create_point_value_raw(Point p) = 0;
  virtual Ref create_size_value_raw(Size s) = 0;
  virtual Ref create_string_raw(std::string_view utf8) = 0;
  virtual Ref create_dictionary_raw(Ref key, Ref value) = 0;
  virtual Ref create_mouse_event_raw(MouseEventType type, Point at, MouseButton button) = 0;

 private:
  std::atomic<bool> prompt_claimed_{false};
};

}  // namespace tessaframe::platform::ax
