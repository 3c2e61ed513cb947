// The scene model of the simulated desktop: running applications, their
// windows and control trees, focus, the active application, and the music
// application's device chain with one wrench per plug-in device.
//
// It knows nothing of references or of the ax::Api: the adapter
// (sim_desktop.hpp) translates between the two. Not synchronised: the
// desktop's one mutex guards every call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <queue>
#include <string>
#include <variant>
#include <vector>

#include "platform/ax/api.hpp"

namespace tessaframe::platform::sim {

// Identifies a node (application, window or control) of the model.
using NodeId = std::uint64_t;
using DeviceId = std::size_t;

// A control value of a kind the layer does not interpret (read back as a
// point value).
struct OpaqueValue {
  bool operator==(const OpaqueValue&) const = default;
};
// A bool reads back as a Core Foundation boolean.
using ControlValue =
    std::variant<std::monostate, std::int64_t, double, std::string, OpaqueValue, bool>;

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
  // Stays above every window that does not float, whichever application is
  // active (a utility panel); hit tests see it first.
  bool floating = false;
};

struct ControlSpec {
  std::string role{ax::role::kButton};
  std::optional<std::string> subrole{};
  std::optional<std::string> title{};
  std::optional<std::string> description{};
  std::optional<std::string> help{};
  std::optional<std::string> identifier{};  // "AXIdentifier"
  ControlValue value{};
  std::optional<ax::Point> position{};
  std::optional<ax::Size> size{};
  PressBehavior press = PressBehavior::None;
  ax::Error press_error = ax::kErrorFailure;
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
  // Restoring from the Dock takes this long: "AXMinimized" still reads true
  // meanwhile, and position and size written meanwhile are taken, then undone
  // when the window lands where it was.
  std::chrono::milliseconds deminiaturize_time{0};
};

// How a device's wrench shows its state in "AXValue".
enum class WrenchValueForm {
  Number,      // 0 / 1
  Text,        // " 0 " / " 1 " (blanks around the digit)
  Unreadable,  // no value at all
  Boolean,     // false / true, as a check box's value is documented to be
};

struct DeviceSpec {
  std::string window_title{};  // the plug-in window's title, e.g. "1-Audio/Reverb"
  bool open = false;           // the plug-in window is open from the start
  ax::Point window_position{200, 200};
  ax::Size window_size{480, 320};
  std::chrono::milliseconds open_delay{300};
  std::chrono::milliseconds close_delay{100};
  // The wrench is a button rather than a check box (seen on some devices).
  bool wrench_is_button = false;
  // The wrench's description: what the music application shows in its UI
  // language.
  std::string wrench_description = "Show plug-in window";
  // The wrench's "AXIdentifier"; absent: it has none.
  std::optional<std::string> wrench_identifier{};
  WrenchValueForm value_form = WrenchValueForm::Number;
  bool wrench_position_unreadable = false;
  // The press is refused with this code and changes nothing.
  std::optional<ax::Error> wrench_press_error{};
  // The wrench turns on but the plug-in window never shows up.
  bool window_never_opens = false;
  // Faults of the plug-in window, from the moment it opens.
  WindowQuirks window_quirks{};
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

class Scene {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  enum class NodeKind { Application, Window, Control };

  struct Node {
    NodeKind kind = NodeKind::Control;
    ax::Pid pid = 0;
    NodeId parent = 0;  // 0 for an application
    std::vector<NodeId> children;
    bool alive = true;
    std::string role;
    std::optional<std::string> subrole, title, description, help, identifier;
    ControlValue value;
    std::optional<ax::Point> position;
    std::optional<ax::Size> size;
    // windows
    bool minimized = false;
    bool main = false;
    bool floating = false;
    NodeId close_button = 0;  // exposed as "AXCloseButton" when not 0
    WindowQuirks quirks;
    std::size_t position_writes = 0;
    std::size_t size_writes = 0;
    std::optional<DeviceId> device_window;  // a device's plug-in window
    // Restoring from the Dock (quirks.deminiaturize_time): until when, and
    // the frame it lands at.
    std::optional<std::chrono::steady_clock::time_point> restoring_until;
    ax::Point restoring_position{};
    ax::Size restoring_size{};
    // controls
    PressBehavior press = PressBehavior::None;
    ax::Error press_error = ax::kErrorFailure;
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
    bool hidden = false;  // "AXHidden": hidden with Cmd-H, its windows still listed
  };

  // --- building ---
  NodeId add_application(const ApplicationSpec& spec);
  void add_null_workspace_entry();
  NodeId add_window(ax::Pid pid, const WindowSpec& spec);
  NodeId add_control(NodeId parent, const ControlSpec& spec);
  NodeId add_device_chain(NodeId main_window);
  DeviceId add_plugin_device(NodeId chain, const DeviceSpec& spec);
  void set_focused_element(ax::Pid pid, NodeId element);
  void set_window_quirks(NodeId window, const WindowQuirks& quirks);
  void set_press_stuck(NodeId control, bool stuck);
  void set_control_value(NodeId control, ControlValue value);
  void set_application_element_unavailable(ax::Pid pid, bool unavailable);

  // --- lookups for the adapter ---
  Node& node(NodeId id) { return nodes_.at(id); }
  const Node& node(NodeId id) const { return nodes_.at(id); }
  Application* app_of(ax::Pid pid);
  const Application* app_of(ax::Pid pid) const;
  const std::vector<Application>& applications() const { return apps_; }
  // The window that holds `node` (itself for a window), or 0.
  NodeId window_of(NodeId node) const;
  // "AXWindows": each read counts as one poll for windows still on their way.
  std::vector<NodeId> listed_windows(Application& app);
  // The front window that is neither minimized nor on its way, or 0.
  NodeId focused_window(const Application& app) const;
  // "AXMainWindow": the window marked main (AXMain), or 0.
  NodeId main_window(const Application& app) const;
  // The hit test: the deepest control under `at` in the topmost window there
  // (the window itself where no control is), or 0 when no window is there.
  // Windows are stacked floating ones first (a music application's plug-in
  // windows float above its main window), then the active application's,
  // then the others' in workspace order, each application's front to back;
  // minimized windows and windows on their way are not there.
  NodeId element_at(ax::Point at) const;
  std::vector<NodeId> alive_children(NodeId node) const;

  // --- what the window system does ---
  void move_window(NodeId window, ax::Point to);
  void close_window(NodeId window);
  // The AX code the press answers. A wrench's window opens at `window_at`
  // when given, else its device's open delay after `now`.
  ax::Error press(NodeId control, TimePoint now, std::optional<TimePoint> window_at = {});
  // Whether pressing `control` now would open a plug-in window.
  bool press_opens_window(NodeId control) const;
  void raise_window(NodeId window);
  void set_active(ax::Pid pid, bool active);
  void set_main(NodeId window, bool main);
  // Opens and closes plug-in windows whose delay has passed by `now`.
  void fire_due(TimePoint now);

  // --- inspection ---
  WindowState window_state(NodeId window) const;
  std::vector<std::string> window_titles(ax::Pid pid) const;
  std::optional<ax::Pid> active_pid() const;
  NodeId wrench_of(DeviceId device) const;
  NodeId plugin_window_of(DeviceId device) const;
  // Every plug-in window the device has opened, closed ones included, oldest first.
  const std::vector<NodeId>& plugin_windows_opened(DeviceId device) const;
  ControlValue control_value(NodeId control) const;
  std::size_t press_count(NodeId control) const;
  std::string describe(const std::vector<PostedEvent>& posted) const;

 private:
  struct Device {
    DeviceSpec spec;
    NodeId chain = 0;
    NodeId main_window = 0;
    NodeId wrench = 0;
    NodeId window = 0;  // open plug-in window, or 0
    std::vector<NodeId> opened{};  // every window it opened
    bool on = false;    // the wrench's state, shown in its value by spec.value_form
  };

  struct Pending {
    TimePoint due;
    std::uint64_t seq;
    DeviceId device;
    bool open;
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  NodeId new_node(Node node);
  NodeId add_close_button(NodeId window, ax::Point window_at);
  void move_subtree(NodeId node, double dx, double dy);
  NodeId open_plugin_window(DeviceId device);
  bool wrench_on(const Device& device) const;
  void set_wrench(Device& device, bool on);

  NodeId next_node_ = 1;
  std::map<NodeId, Node> nodes_;
  std::vector<Application> apps_;  // workspace order
  std::vector<Device> devices_;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
  std::uint64_t next_seq_ = 0;
};

}  // namespace tessaframe::platform::sim
