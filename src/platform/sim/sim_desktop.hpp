// The simulated desktop: an in-memory window system behind ax::Api.
//
// Three parts under one mutex: the scene model (scene.hpp: applications,
// windows, control trees, focus, the music application's device chain), the
// reference table (ref_table.hpp: every handle handed out, counted) and the
// clock (sim_clock.hpp). This class is the thin adapter between them and the
// ax::Api, plus the set-up, fault switches and inspection tests use.
//
// Handles: tests check that every reference handed out (+1) is released
// exactly once: outstanding_references() must be 0 and reference_faults()
// empty at the end of a test.
//
// Clock: virtual (sleep_for advances time at once; delayed events fire as time
// passes them) or real (sleep_for sleeps; delayed events fire on the next call
// after their time).
//
// Application calls: attribute reads, attribute writes and actions are the
// calls that cross to the application's process on a real desktop (everything
// else stays in the caller's process or goes to the system). They are counted,
// and the switch table (faults.hpp) makes them slow, refused, unanswered or
// late in taking effect, as a real application's can be. Waits for an answer
// are bounded by the messaging timeout the process set (set_messaging_timeout)
// or, until it sets one, by the system's default.
//
// Thread safety: one mutex guards the whole desktop; every member function may
// be called from any thread. Model-building calls are meant for set-up but are
// safe at any time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax/api.hpp"
#include "platform/sim/faults.hpp"
#include "platform/sim/ref_table.hpp"
#include "platform/sim/scene.hpp"
#include "platform/sim/sim_clock.hpp"

namespace tessaframe::platform::sim {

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
  // wrench (description "Show plug-in window"). With spec.open the plug-in
  // window exists at once, in front of the application's windows.
  DeviceId add_plugin_device(NodeId chain, const DeviceSpec& spec);
  void set_focused_element(ax::Pid pid, NodeId element);

  // --- switchable faults ---
  void set_trusted(bool trusted);
  // Not trusted now; trusted once `delay` has passed on the desktop's clock
  // (the person who switches the permission on in System Settings).
  void set_trusted_after(std::chrono::steady_clock::duration delay);
  void set_window_quirks(NodeId window, const WindowQuirks& quirks);
  // The press is accepted but the control's value never changes.
  void set_press_stuck(NodeId control, bool stuck);
  // Replaces what "AXValue" reads (a wrench keeps its own state underneath).
  void set_control_value(NodeId control, ControlValue value);
  void set_application_element_unavailable(ax::Pid pid, bool unavailable);
  // Hidden (Cmd-H): "AXHidden" reads true until something writes it false.
  // Bringing the application forward does not show it here.
  void set_application_hidden(ax::Pid pid, bool hidden);
  void set_workspace_unavailable(bool unavailable);
  void set_mouse_events_unavailable(bool unavailable);
  // Replaces the switch table (and forgets how often its rows have caught a
  // call). Waits it causes move virtual time on at once; a real clock waits
  // them out outside the lock, so calls on other threads wait side by side.
  void set_faults(FaultTable table);
  FaultTable faults() const;

  // --- inspection ---
  WindowState window_state(NodeId window) const;
  // Titles of the application's open windows, front to back ("" for none).
  std::vector<std::string> window_titles(ax::Pid pid) const;
  std::optional<ax::Pid> active_pid() const;
  NodeId wrench_of(DeviceId device) const;
  // The device's open plug-in window, or 0.
  NodeId plugin_window_of(DeviceId device) const;
  // Every plug-in window the device has opened, closed ones included, oldest
  // first: what came and went between two looks is still on record.
  std::vector<NodeId> plugin_windows_opened(DeviceId device) const;
  ControlValue control_value(NodeId control) const;
  std::size_t press_count(NodeId control) const;
  // The control a window shows as "AXCloseButton", or 0.
  NodeId close_button_of(NodeId window) const;
  std::size_t prompt_requests() const;
  std::size_t trust_checks() const;
  std::vector<PostedEvent> posted_events() const;
  // Calls that reach an application: attribute reads and writes, actions,
  // refused ones included.
  std::size_t application_calls() const { return application_calls_.load(); }
  // The calls among them that may change something (attribute writes and
  // actions), and posted mouse events: what "touches nothing" is checked by.
  std::size_t application_changes() const { return application_changes_.load(); }
  // The timeout that bounds every wait for an application's answer now.
  std::chrono::milliseconds messaging_timeout() const;
  // The desktop's own reference to the node's element, for telling elements
  // apart only: lent, never released, never handed to the Api as owned.
  ax::Ref element_identity(NodeId element);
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
  ax::Error set_messaging_timeout(std::chrono::milliseconds timeout) override;
  // Elements are handed out once per node: the timeout holds for every
  // reference to the node until it is set to zero again.
  ax::Error set_element_messaging_timeout(ax::Ref element,
                                          std::chrono::milliseconds timeout) override;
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
  // Elements are handed out once per node, so identity is the reference.
  bool equal(ax::Ref a, ax::Ref b) override { return a == b; }
  void post_event(ax::Ref event) override;
  std::optional<std::vector<std::optional<ax::WorkspaceApplication>>>
  workspace_running_applications() override;
  Clock::time_point now() override;
  void sleep_for(Clock::duration duration) override;

 protected:
  ax::Ref create_application_raw(ax::Pid pid) override;
  ax::Error copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                     ax::Ref* value) override;
  ax::Error copy_multiple_attribute_values_raw(ax::Ref element,
                                               std::span<const std::string_view> attributes,
                                               ax::Error* errors, ax::Ref* values) override;
  // Answered from the scene's stacking (Scene::element_at), whatever
  // application the element there belongs to.
  ax::Error copy_element_at_position_raw(ax::Ref application, ax::Point at,
                                         ax::Ref* element) override;
  ax::Ref create_point_value_raw(ax::Point p) override;
  ax::Ref create_size_value_raw(ax::Size s) override;
  ax::Ref create_string_raw(std::string_view utf8) override;
  ax::Ref create_dictionary_raw(ax::Ref key, ax::Ref value) override;
  ax::Ref create_mouse_event_raw(ax::MouseEventType type, ax::Point at,
                                 ax::MouseButton button) override;

 private:
  // How one call to an application goes, decided from the switch table.
  struct Crossing {
    std::chrono::steady_clock::duration wait{};
    bool hung = false;        // no answer at all: nothing happens
    bool too_slow = false;    // no answer in time, though a write or action happens
    std::optional<CallFault> fault{};
  };
  struct DelayedAction {
    std::chrono::steady_clock::time_point due;
    NodeId node;
    std::string action;
  };

  // The one place where a call crosses to the application: counts it, checks
  // trust and the element, takes the wait the switch table gives it, then lets
  // `model` (run under mu_) answer unless the table answers instead.
  template <typename Model>
  ax::Error application_call(ax::Ref element, CallKind kind, std::string_view name, Model model);

  // --- helpers; every one expects mu_ held ---
  void fire_due_locked();
  Crossing crossing_locked(NodeId id, ax::Pid pid, CallKind kind, std::string_view name,
                           std::chrono::milliseconds timeout);
  // The first row of the switch table that catches this call (counting its
  // use); with `named_only`, only a row that names the attribute or action.
  std::optional<CallFault> matching_fault_locked(NodeId id, ax::Pid pid, CallKind kind,
                                                 std::string_view name, bool named_only);
  // Virtual time moves on at once; a real clock is waited out without the lock.
  void wait_locked(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::duration d);
  // How long a call to `element` waits for its answer at most.
  std::chrono::milliseconds timeout_for_locked(NodeId element) const;
  // When the busy span `pid` is in now ends; absent when it is not busy.
  std::optional<std::chrono::steady_clock::time_point> busy_until_locked(ax::Pid pid) const;
  // The span a press that opens one of `pid`'s plug-in windows starts.
  std::optional<std::chrono::milliseconds> press_span_locked(ax::Pid pid) const;
  bool is_own_process_locked(ax::Pid pid) const;
  ax::Error perform_locked(NodeId id, Scene::Node& node, std::string_view action,
                           std::chrono::steady_clock::time_point at);
  // The live node behind an element reference; null with the AX code otherwise.
  Scene::Node* element_node_locked(ax::Ref ref, NodeId* id, ax::Error* error);
  ax::Ref make_value_locked(const ControlValue& value);
  std::optional<ax::Point> point_arg_locked(ax::Ref value);
  std::optional<ax::Size> size_arg_locked(ax::Ref value);
  std::optional<bool> bool_arg_locked(ax::Ref value);
  ax::Error copy_attribute_locked(NodeId id, Scene::Node& node, std::string_view attribute,
                                  ax::Ref* value);
  ax::Error copy_application_attribute_locked(Scene::Node& node, std::string_view attribute,
                                              ax::Ref* value);
  ax::Error set_window_attribute_locked(NodeId id, Scene::Node& node, std::string_view attribute,
                                        ax::Ref value);

  mutable std::mutex mu_;
  SimClock clock_;
  RefTable refs_;
  Scene scene_;

  bool trusted_ = true;
  std::optional<std::chrono::steady_clock::time_point> trusted_from_;
  bool workspace_unavailable_ = false;
  bool mouse_events_unavailable_ = false;
  std::size_t prompt_requests_ = 0;
  std::size_t trust_checks_ = 0;
  std::vector<PostedEvent> posted_;
  std::atomic<std::size_t> application_calls_{0};
  std::atomic<std::size_t> application_changes_{0};
  FaultTable faults_;
  std::vector<std::size_t> fault_uses_;  // per row of faults_.calls
  std::vector<DelayedAction> delayed_;
  std::chrono::milliseconds messaging_timeout_ = kSystemDefaultMessagingTimeout;
  std::map<NodeId, std::chrono::milliseconds> element_timeouts_;
  // When the table was set (spans that start at a moment count from it), and
  // the end of the span the last press started, per application.
  std::chrono::steady_clock::time_point faults_set_at_{};
  std::map<ax::Pid, std::chrono::steady_clock::time_point> press_busy_until_;
};

}  // namespace tessaframe::platform::sim
