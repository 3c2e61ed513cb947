// The simulated desktop: an in-memory window system behind ax::Api.
//
// It models running applications, their windows (title, position, size,
// minimized and main state, close button, z-order), control trees (role,
// subrole, title, description, help, value, position, size, press behaviour),
// the focused element of each application, the active application, synthetic
// clicks, and the music application's device chain: one wrench check box per
// plug-in device whose press opens or closes the device's plug-in window after
// a delay.
//
// Handles: every element, value, string, array, dictionary and event is a
// counted object. Tests check that every reference handed out (+1) is released
// exactly once: outstanding_references() must be 0 and reference_faults()
// empty at the end of a test.
//
// Clock: virtual (sleep_for advances time at once; delayed events fire as time
// passes them) or real (sleep_for sleeps; delayed events fire on the next call
// after their time).
//
// Thread safety: one mutex guards the whole model; every member function may
// be called from any thread. Model-building calls are meant for set-up but are
// safe at any time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/ax/api.hpp"

namespace tessaframe::platform::sim {


// Identifies a node (application, window or control) of the model.
using NodeId = std::uint64_t;
using DeviceId = std::size_t;

enum class ClockMode { Virtual, Real };

// A control value of a kind the layer does not interpret (read back as a
// point value).
struct OpaqueValue {
  bool operator==(const OpaqueValue&) const = default;
};
using ControlValue = std::variant<std::monostate, std::int64_t, double, std::string, OpaqueValue>;

enum class PressBehavior {
  None,         // accepts the press, nothing happens
  CloseWindow,  // closes the window that contains the control
  Fail,         // answers the press with `press_error`
  ToggleWrench  // a device's wrench (set up through add_plugin_device)
};

struct ApplicationSpec {
  // Absent models a workspace entry without a name.
  std::optional<std::string> name{};
  std::optional<std::string> bundle_id{};
  ax::Pid pid = 0;
  std::int64_t activation_policy = 0;  // 0 regular, 1 accessory, 2 background-only
  bool active = false;
};

struct WindowSpec {
  std::optional<std::string> title{};  // absent: the window has no title attribute
  ax::Point position{};
  ax::Size size{400, 300};
  bool minimized = false;
  bool main = false;
  bool close_button = true;            // a child control with subrole "AXCloseButton"
  bool close_button_attribute = true;  // ... also reachable as "AXCloseButton"
  std::string subrole{ax::role::kStandardWindow};
};

struct ControlSpec {
  std::string role{ax::role::kButton};
  std::optional<std::string> subrole{};
  std::optional<std::string> title{};
  std::optional<std::string> description{};
  std::optional<std::string> help{};
  ControlValue value{};
  std::optional<ax::Point> position{};
  std::optional<ax::Size> size{};
  PressBehavior press = PressBehavior::None;
  ax::Error press_error = ax::kErrorCannotComplete;
};

// Faults a window can be told to show.
struct WindowQuirks {
  std::optional<ax::Error> refuse_position{};   // every position write answers this code
  std::optional<ax::Error> refuse_size{};       // every size write answers this code
  ax::Point position_offset{};                  // added to the position on every read
  bool minimized_unreadable = false;            // reading "AXMinimized" fails
  std::optional<ax::Error> refuse_minimized{};  // every "AXMinimized" write answers this code
  bool geometry_unreadable = false;             // reading "AXPosition" and "AXSize" fails
  std::size_t hidden_for_polls = 0;             // left out of the next N "AXWindows" reads
};

struct DeviceSpec {
  std::string window_title{};  // the plug-in window's title, e.g. "1-Audio/Reverb"
  bool open = false;           // the plug-in window is open from the start
  ax::Point window_position{200, 200};
  ax::Size window_size{480, 320};
  std::chrono::milliseconds open_delay{300};
  std::chrono::milliseconds close_delay{100};
};

// What a test can see of a window.
struct WindowState {
  std::optional<std::string> title{};
  ax::Point position{};
  ax::Size size{};
  bool minimized = false;
  bool main = false;
  bool open = false;        // false once closed
  std::size_t z_index = 0;  // 0 is the front window of its application
  std::size_t position_writes = 0;
  std::size_t size_writes = 0;
};

// One posted synthetic mouse event.
struct PostedEvent {
  ax::MouseEventType type = ax::MouseEventType::LeftMouseDown;
  ax::Point at{};
  std::chrono::steady_clock::duration time{};  // since the desktop's start
};

class SimDesktop final : public ax::Api {
 public:
  explicit SimDesktop(ClockMode clock = ClockMode::Virtual);
  ~SimDesktop() override;
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  // --- building the model ---
  // Returns the application's node (its application element).
  NodeId add_application(const ApplicationSpec& spec);
  // A workspace entry that is null.
  void add_null_workspace_entry();
  // Appended behind the application's other windows.
  NodeId add_window(ax::Pid pid, const WindowSpec& spec);
  NodeId add_control(NodeId parent, const ControlSpec& spec);
  // A device-chain area across the lower part of `main_window`, holding the
  // wrenches added by add_plugin_device left to right.
  NodeId add_device_chain(NodeId main_window);
  // One plug-in device in the chain: a group titled after the plug-in with a
  // wrench check box (description "Show plug-in window"). With spec.open the
  // plug-in window exists at once, in front of the application's windows.
  DeviceId add_plugin_device(NodeId chain, const DeviceSpec& spec);
  void set_focused_element(ax::Pid pid, NodeId element);

  // --- switchable faults ---
  void set_trusted(bool trusted);
  void set_window_quirks(NodeId window, const WindowQuirks& quirks);
  // The press is accepted but the control's value never changes.
  void set_press_stuck(NodeId control, bool stuck);
  void set_application_element_unavailable(ax::Pid pid, bool unavailable);
  void set_workspace_unavailable(bool unavailable);
  void set_mouse_events_unavailable(bool unavailable);

  // --- inspection ---
  WindowState window_state(NodeId window) const;
  // Titles of the application's open windows, front to back ("" for none).
  std::vector<std::string> window_titles(ax::Pid pid) const;
  std::optional<ax::Pid> active_pid() const;
  NodeId wrench_of(DeviceId device) const;
  // The device's open plug-in window, or 0.
  NodeId plugin_window_of(DeviceId device) const;
  ControlValue control_value(NodeId control) const;
  std::size_t press_count(NodeId control) const;
  std::size_t prompt_requests() const;
  std::size_t trust_checks() const;
  std::vector<PostedEvent> posted_events() const;
  // Virtual (or real) time since the desktop was made.
  std::chrono::steady_clock::duration elapsed() const;
  // A short text picture of applications, windows and devices.
  std::string describe() const;

  // --- reference accounting ---
  // References handed out and not yet released.
  std::size_t outstanding_references() const;
  // One line per outstanding object (kind and count), for failure messages.
  std::string describe_outstanding() const;
  // Releases of objects that were not held, and uses of unknown references.
  std::vector<std::string> reference_faults() const;

  // --- ax::Api ---
  bool is_process_trusted() override;
  bool is_process_trusted_with_options(ax::Ref options) override;
  ax::Error set_attribute_value(ax::Ref element, std::string_view attribute,
                                ax::Ref value) override;
  ax::Error perform_action(ax::Ref element, std::string_view action) override;
  ax::ValueType value_type(ax::Ref value) override;
  std::optional<ax::Point> value_point(ax::Ref value) override;
  std::optional<ax::Size> value_size(ax::Ref value) override;
  ax::TypeId type_id(ax::Ref object) override;
  ax::TypeId element_type_id() override;
  ax::TypeId value_type_id() override;
  ax::TypeId array_type_id() override;
  ax::TypeId string_type_id() override;
  ax::TypeId boolean_type_id() override;
  ax::TypeId number_type_id() override;
  std::int64_t array_count(ax::Ref array) override;
  ax::Ref array_value_at(ax::Ref array, std::int64_t index) override;
  std::optional<std::string> string_to_utf8(ax::Ref string) override;
  std::optional<std::int64_t> number_to_int64(ax::Ref number) override;
  ax::Ref boolean_true() override;
  ax::Ref boolean_false() override;
  bool boolean_value(ax::Ref boolean) override;
  ax::Ref retain(ax::Ref object) override;
  void release(ax::Ref object) override;
  void post_event(ax::Ref event) override;
  std::optional<std::vector<std::optional<ax::WorkspaceApplication>>>
  workspace_running_applications() override;
  Clock::time_point now() override;
  void sleep_for(Clock::duration duration) override;

 protected:
  ax::Ref create_application_raw(ax::Pid pid) override;
  ax::Error copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                     ax::Ref* value) override;
  ax::Ref create_point_value_raw(ax::Point p) override;
  ax::Ref create_size_value_raw(ax::Size s) override;
  ax::Ref create_string_raw(std::string_view utf8) override;
  ax::Ref create_dictionary_raw(ax::Ref key, ax::Ref value) override;
  ax::Ref create_mouse_event_raw(ax::MouseEventType type, ax::Point at,
                                 ax::MouseButton button) override;

 private:
  using ObjectId = std::uint64_t;

  enum class NodeKind { Application, Window, Control };

  struct Node {
    NodeKind kind = NodeKind::Control;
    ax::Pid pid = 0;
    NodeId parent = 0;  // 0 for an application
    std::vector<NodeId> children;
    bool alive = true;
    std::string role;
    std::optional<std::string> subrole, title, description, help;
    ControlValue value;
    std::optional<ax::Point> position;
    std::optional<ax::Size> size;
    // windows
    bool minimized = false;
    bool main = false;
    NodeId close_button = 0;  // exposed as "AXCloseButton" when not 0
    WindowQuirks quirks;
    std::size_t position_writes = 0;
    std::size_t size_writes = 0;
    std::optional<DeviceId> device_window;  // a device's plug-in window
    // controls
    PressBehavior press = PressBehavior::None;
    ax::Error press_error = ax::kErrorCannotComplete;
    bool stuck = false;
    std::size_t presses = 0;
    std::optional<DeviceId> device;  // a device's wrench
  };

  struct Application {
    ApplicationSpec spec;  // spec.pid 0 with no node: a null workspace entry
    NodeId node = 0;
    std::vector<NodeId> windows;  // front to back
    NodeId focused_element = 0;
    bool element_unavailable = false;
  };

  struct Device {
    DeviceSpec spec;
    NodeId chain = 0;
    NodeId main_window = 0;
    NodeId wrench = 0;
    NodeId window = 0;  // open plug-in window, or 0
  };

  struct ElementObj {
    NodeId node;
  };
  struct ValueObj {
    ax::ValueType type;
    ax::Point point;
    ax::Size size;
  };
  struct ArrayObj {
    std::vector<ObjectId> entries;
  };
  struct StringObj {
    std::string text;
  };
  struct NumberObj {
    std::variant<std::int64_t, double> number;
  };
  struct BooleanObj {
    bool value;
  };
  struct DictionaryObj {
    ObjectId key;
    ObjectId value;
  };
  struct EventObj {
    ax::MouseEventType type;
    ax::Point at;
  };
  using Payload = std::variant<ElementObj, ValueObj, ArrayObj, StringObj, NumberObj, BooleanObj,
                               DictionaryObj, EventObj>;

  struct Object {
    Payload payload;
    long external = 0;  // references handed out and not released
    long internal = 0;  // held by arrays and dictionaries
    bool persistent = false;
  };

  struct Pending {
    Clock::time_point due;
    std::uint64_t seq;
    DeviceId device;
    bool open;
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  // --- helpers; every one expects mu_ held ---
  Clock::time_point now_locked() const;
  void fire_due_locked();
  ObjectId new_object_locked(Payload payload, bool persistent);
  ax::Ref hand_out_locked(ObjectId id);  // external + 1
  ax::Ref lend_locked(ObjectId id) const;
  Object* find_locked(ax::Ref ref, std::string_view what);
  void drop_internal_locked(ObjectId id);
  void destroy_if_unused_locked(ObjectId id);
  NodeId new_node_locked(Node node);
  Node* element_node_locked(ax::Ref ref, ax::Error* error);
  Application* app_of_locked(ax::Pid pid);
  const Application* app_of_locked(ax::Pid pid) const;
  NodeId window_of_locked(NodeId node) const;
  std::vector<NodeId> listed_windows_locked(Application& app);
  ax::Ref make_element_array_locked(const std::vector<NodeId>& nodes);
  ax::Ref make_value_locked(const ControlValue& value);
  void move_subtree_locked(NodeId node, double dx, double dy);
  void close_window_locked(NodeId window);
  NodeId open_plugin_window_locked(DeviceId device);
  ax::Error press_locked(Node& node);
  void raise_window_locked(NodeId window);
  void set_active_locked(ax::Pid pid, bool active);
  std::optional<ax::Point> point_arg_locked(ax::Ref value);
  std::optional<ax::Size> size_arg_locked(ax::Ref value);
  std::optional<bool> bool_arg_locked(ax::Ref value);
  void fault_locked(std::string text);

  mutable std::mutex mu_;
  const ClockMode clock_mode_;
  const Clock::time_point start_;
  Clock::duration virtual_elapsed_{};

  std::unordered_map<ObjectId, Object> objects_;
  ObjectId next_id_ = 1;
  ObjectId true_id_ = 0;
  ObjectId false_id_ = 0;
  std::map<NodeId, Node> nodes_;   // node ids are the ids of their element objects
  std::vector<Application> apps_;  // workspace order
  std::vector<Device> devices_;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
  std::uint64_t next_seq_ = 0;

  bool trusted_ = true;
  bool workspace_unavailable_ = false;
  bool mouse_events_unavailable_ = false;
  std::size_t prompt_requests_ = 0;
  std::size_t trust_checks_ = 0;
  std::vector<PostedEvent> posted_;
  std::vector<std::string> faults_;
};

}  // namespace tessaframe::platform::sim
