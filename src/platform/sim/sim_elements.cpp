// The element side of the simulated desktop: application elements, attribute
// reads and writes, actions, and what they do to the model.
#include <algorithm>

#include "platform/sim/sim_desktop.hpp"

namespace tessaframe::platform::sim {

namespace {

// Reinterprets a Ref's pointer bits as an integer; the callers below pass the result where a
// NodeId is expected.
std::uint64_t id_of(ax::Ref ref) { return reinterpret_cast<std::uintptr_t>(ref); }

}  // namespace

// --- model helpers ---

NodeId SimDesktop::new_node_locked(Node node) {
  // Ids come from one running counter, and the same id keys both objects_ and nodes_, which is
  // what lets later code index objects_ with a NodeId.
  const ObjectId id = next_id_++;
  objects_.emplace(id, Object{ElementObj{id}, 0, 0, true});
  nodes_.emplace(id, std::move(node));
  return id;
}

// Resolves a Ref to its live node: an unknown ref or one that is not an element gives
// IllegalArgument, while an element whose node was closed gives InvalidElement. On failure it
// writes *error and returns null; on success *error is left as it was.
SimDesktop::Node* SimDesktop::element_node_locked(ax::Ref ref, ax::Error* error) {
  Object* o = find_locked(ref, "element operation");
  if (o == nullptr) {
    *error = ax::kErrorIllegalArgument;
    return nullptr;
  }
  const auto* e = std::get_if<ElementObj>(&o->payload);
  if (e == nullptr) {
    *error = ax::kErrorIllegalArgument;
    return nullptr;
  }
  Node& node = nodes_.at(e->node);
  if (!node.alive) {
    *error = ax::kErrorInvalidElement;
    return nullptr;
  }
  return &node;
}

// Entries with node 0 are the placeholders from add_null_workspace_entry, so they never match a
// pid; with duplicate pids the first live entry wins.
SimDesktop::Application* SimDesktop::app_of_locked(ax::Pid pid) {
  for (Application& app : apps_) {
    if (app.node != 0 && app.spec.pid == pid) return &app;
  }
  return nullptr;
}

const SimDesktop::Application* SimDesktop::app_of_locked(ax::Pid pid) const {
  for (const Application& app : apps_) {
    if (app.node != 0 && app.spec.pid == pid) return &app;
  }
  return nullptr;
}

// Walks up the parent links starting at the given node itself and returns the first window;
// reaching the application (whose parent is 0) gives 0.
NodeId SimDesktop::window_of_locked(NodeId node) const {
  while (node != 0) {
    const Node& n = nodes_.at(node);
    if (n.kind == NodeKind::Window) return node;
    node = n.parent;
  }
  return 0;
}

std::vector<NodeId> SimDesktop::listed_windows_locked(Application& app) {
  // Each read counts as one poll for windows that are still on their way.
  std::vector<NodeId> out;
  for (NodeId id : app.windows) {
    Node& w = nodes_.at(id);
    // A window with hidden_for_polls of 2 is left out of the first two reads and listed from the
    // third on; the rest come back in z order, front first.
    if (w.quirks.hidden_for_polls > 0) {
      --w.quirks.hidden_for_polls;
      continue;
    }
    out.push_back(id);
  }
  return out;
}

ax::Ref SimDesktop::make_element_array_locked(const std::vector<NodeId>& nodes) {
  ArrayObj array;
  for (NodeId id : nodes) {
    // Each entry bumps the element object's internal count, found under the node id since both
    // share one id.
    ++objects_.at(id).internal;
    array.entries.push_back(id);
  }
  return hand_out_locked(new_object_locked(std::move(array), false));
}

ax::Ref SimDesktop::make_value_locked(const ControlValue& value) {
  // Integers and doubles both become NumberObj; an OpaqueValue comes back as a Point-typed value
  // with default contents, and an empty value yields null.
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    return hand_out_locked(new_object_locked(NumberObj{*i}, false));
  }
  if (const auto* d = std::get_if<double>(&value)) {
    return hand_out_locked(new_object_locked(NumberObj{*d}, false));
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    return hand_out_locked(new_object_locked(StringObj{*s}, false));
  }
  if (std::holds_alternative<OpaqueValue>(value)) {
    return hand_out_locked(new_object_locked(ValueObj{ax::ValueType::Point, {}, {}}, false));
  }
  return nullptr;
}

void SimDesktop::move_subtree_locked(NodeId node, double dx, double dy) {
  Node& n = nodes_.at(node);
  // Nodes without a position are skipped but their children still move; the recursion reaches
  // every descendant, alive or not.
  if (n.position) {
    n.position->x += dx;
    n.position->y += dy;
  }
  for (NodeId child : n.children) move_subtree_locked(child, dx, dy);
}

void SimDesktop::close_window_locked(NodeId window) {
  Node& w = nodes_.at(window);
  // A second close of the same window does nothing.
  if (!w.alive) return;
  // Marks the whole subtree dead with an explicit stack; the nodes stay in nodes_, so refs handed
  // out earlier still resolve but now fail with InvalidElement.
  std::vector<NodeId> stack{window};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    Node& n = nodes_.at(id);
    n.alive = false;
    stack.insert(stack.end(), n.children.begin(), n.children.end());
  }
  if (Application* app = app_of_locked(w.pid)) {
    // Dropping it from the application's list takes it out of z order, kWindows and the
    // focused-window search.
    std::erase(app->windows, window);
  }
  // For a plug-in window the device forgets its window and the wrench checkbox goes back to 0, so
  // the next press turns it on again rather than off.
  if (w.device_window) {
    Device& device = devices_[*w.device_window];
    device.window = 0;
    nodes_.at(device.wrench).value = std::int64_t{0};
  }
}

// Builds a plug-in window from the device's spec in front of its application's other windows, with
// a close button always exposed through kCloseButton; the pid comes from the device's main window.
// A window at (100,200) gets its 14x14 close button at (108,204).
NodeId SimDesktop::open_plugin_window_locked(DeviceId device_id) {
  Device& device = devices_[device_id];
  const ax::Pid pid = nodes_.at(device.main_window).pid;
  Node window;
  window.kind = NodeKind::Window;
  window.pid = pid;
  window.parent = apps_.empty() ? 0 : app_of_locked(pid)->node;
  window.role = ax::role::kWindow;
  window.subrole = std::string(ax::role::kStandardWindow);
  window.title = device.spec.window_title;
  window.position = device.spec.window_position;
  window.size = device.spec.window_size;
  window.device_window = device_id;
  const NodeId id = new_node_locked(std::move(window));
  Node close;
  close.kind = NodeKind::Control;
  close.pid = pid;
  close.parent = id;
  close.role = ax::role::kButton;
  close.subrole = std::string(ax::role::kCloseButton);
  close.position = ax::Point{device.spec.window_position.x + 8, device.spec.window_position.y + 4};
  close.size = ax::Size{14, 14};
  close.press = PressBehavior::CloseWindow;
  const NodeId close_id = new_node_locked(std::move(close));
  Node& w = nodes_.at(id);
  w.children.push_back(close_id);
  w.close_button = close_id;
  // A window that opens comes to the front of its application.
  Application* app = app_of_locked(pid);
  app->windows.insert(app->windows.begin(), id);
  device.window = id;
  return id;
}

ax::Error SimDesktop::press_locked(Node& node) {
  // Every press is counted, including ones that do nothing or fail.
  ++node.presses;
  switch (node.press) {
    case PressBehavior::None:
      return ax::kSuccess;
    case PressBehavior::Fail:
      return node.press_error;
    case PressBehavior::CloseWindow: {
      // Starts from the parent, so the button finds the window it sits in.
      const NodeId window = window_of_locked(node.parent);
      if (window != 0) close_window_locked(window);
      return ax::kSuccess;
    }
    case PressBehavior::ToggleWrench: {
      // A stuck wrench, or one not tied to a device, is counted as pressed yet changes nothing.
      if (node.stuck || !node.device) return ax::kSuccess;
      const auto* value = std::get_if<std::int64_t>(&node.value);
      // Any value other than a non-zero integer reads as off, so the press turns it on: 0 becomes
      // 1 and 1 becomes 0.
      const bool on = !(value != nullptr && *value != 0);
      node.value = std::int64_t{on ? 1 : 0};
      const Device& device = devices_[*node.device];
      const auto delay = on ? device.spec.open_delay : device.spec.close_delay;
      // The checkbox flips now, but the window change is only queued, due at the current time plus
      // the device's open or close delay and stamped with a running sequence number.
      pending_.push(Pending{now_locked() + delay, next_seq_++, *node.device, on});
      return ax::kSuccess;
    }
  }
  return ax::kSuccess;
}

void SimDesktop::raise_window_locked(NodeId window) {
  Application* app = app_of_locked(nodes_.at(window).pid);
  if (app == nullptr) return;
  // Erase then insert at the front makes the window index 0; raising the front window leaves the
  // order unchanged.
  std::erase(app->windows, window);
  app->windows.insert(app->windows.begin(), window);
}

void SimDesktop::set_active_locked(ax::Pid pid, bool active) {
  // Activating one application deactivates every other live one; deactivating touches only the
  // named pid, so afterwards none may be active.
  for (Application& app : apps_) {
    if (app.node == 0) continue;
    if (app.spec.pid == pid) {
      app.spec.active = active;
    } else if (active) {
      app.spec.active = false;
    }
  }
}

// --- ax::Api: elements ---

ax::Ref SimDesktop::create_application_raw(ax::Pid pid) {
  std::lock_guard lock(mu_);
  // Runs first in every ax entry point here, before the trust check, so it runs even when the call
  // is then refused.
  fire_due_locked();
  const Application* app = app_of_locked(pid);
  // Unknown pids and applications flagged unavailable both give null; this entry point does not
  // check trust.
  if (app == nullptr || app->element_unavailable) return nullptr;
  return hand_out_locked(app->node);
}

ax::Error SimDesktop::copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                               ax::Ref* value) {
  std::lock_guard lock(mu_);
  fire_due_locked();
  *value = nullptr;
  if (!trusted_) return ax::kErrorApiDisabled;
  ax::Error error = ax::kSuccess;
  Node* node = element_node_locked(element, &error);
  if (node == nullptr) return error;

  auto text = [&](const std::optional<std::string>& s) -> ax::Error {
    if (!s) return ax::kErrorNoValue;
    *value = make_value_locked(*s);
    return ax::kSuccess;
  };
  auto element_ref = [&](NodeId id) -> ax::Error {
    // Node 0 and dead nodes read as NoValue, as for a window without a close button.
    if (id == 0 || !nodes_.at(id).alive) return ax::kErrorNoValue;
    *value = hand_out_locked(id);
    return ax::kSuccess;
  };
  auto boolean = [&](bool b) -> ax::Error {
    *value = hand_out_locked(b ? true_id_ : false_id_);
    return ax::kSuccess;
  };

  // Role, subrole and title are answered for every kind of node; everything after this depends on
  // the kind.
  if (attribute == ax::attr::kRole) return text(node->role);
  if (attribute == ax::attr::kSubrole) return text(node->subrole);
  if (attribute == ax::attr::kTitle) return text(node->title);

  if (node->kind == NodeKind::Application) {
    Application& app = *app_of_locked(node->pid);
    // For an application kChildren is the same list as kWindows, so reading either one spends a
    // poll of still-hidden windows.
    if (attribute == ax::attr::kWindows || attribute == ax::attr::kChildren) {
      *value = make_element_array_locked(listed_windows_locked(app));
      return ax::kSuccess;
    }
    if (attribute == ax::attr::kFocusedWindow) {
      // The focused window is the frontmost one that is neither minimized nor still hidden; this
      // check reads hidden_for_polls without spending it.
      for (NodeId id : app.windows) {
        const Node& w = nodes_.at(id);
        if (!w.minimized && w.quirks.hidden_for_polls == 0) return element_ref(id);
      }
      return ax::kErrorNoValue;
    }
    if (attribute == ax::attr::kFocusedUIElement) return element_ref(app.focused_element);
    if (attribute == ax::attr::kFrontmost) return boolean(app.spec.active);
    return ax::kErrorAttributeUnsupported;
  }

  // Windows and controls list only living children, in the order they were added.
  if (attribute == ax::attr::kChildren) {
    std::vector<NodeId> alive;
    for (NodeId id : node->children) {
      if (nodes_.at(id).alive) alive.push_back(id);
    }
    *value = make_element_array_locked(alive);
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kParent) return element_ref(node->parent);
  // The geometry quirk is checked before whether a position exists, so CannotComplete wins over
  // NoValue.
  if (node->quirks.geometry_unreadable &&
      (attribute == ax::attr::kPosition || attribute == ax::attr::kSize)) {
    return ax::kErrorCannotComplete;
  }
  if (attribute == ax::attr::kPosition) {
    if (!node->position) return ax::kErrorNoValue;
    ax::Point p = *node->position;
    // The reported position carries the quirk offset while the stored one does not: stored
    // (100,50) with offset (0,28) reads as (100,78).
    p.x += node->quirks.position_offset.x;
    p.y += node->quirks.position_offset.y;
    *value = hand_out_locked(new_object_locked(ValueObj{ax::ValueType::Point, p, {}}, false));
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kSize) {
    if (!node->size) return ax::kErrorNoValue;
    *value =
        hand_out_locked(new_object_locked(ValueObj{ax::ValueType::Size, {}, *node->size}, false));
    return ax::kSuccess;
  }

  if (node->kind == NodeKind::Window) {
    if (attribute == ax::attr::kMinimized) {
      if (node->quirks.minimized_unreadable) return ax::kErrorCannotComplete;
      return boolean(node->minimized);
    }
    if (attribute == ax::attr::kMain) return boolean(node->main);
    if (attribute == ax::attr::kCloseButton) return element_ref(node->close_button);
    // Windows answer nothing beyond these, so description, help and value are for controls only.
    return ax::kErrorAttributeUnsupported;
  }

  if (attribute == ax::attr::kDescription) return text(node->description);
  if (attribute == ax::attr::kHelp) return text(node->help);
  if (attribute == ax::attr::kValue) {
    // An empty value reads as NoValue; an int, double, string or opaque value is copied into a new
    // object.
    if (std::holds_alternative<std::monostate>(node->value)) return ax::kErrorNoValue;
    *value = make_value_locked(node->value);
    return ax::kSuccess;
  }
  return ax::kErrorAttributeUnsupported;
}

ax::Error SimDesktop::set_attribute_value(ax::Ref element, std::string_view attribute,
                                          ax::Ref value) {
  std::lock_guard lock(mu_);
  fire_due_locked();
  if (!trusted_) return ax::kErrorApiDisabled;
  ax::Error error = ax::kSuccess;
  Node* node = element_node_locked(element, &error);
  if (node == nullptr) return error;

  // An application accepts only kFrontmost, given as a boolean.
  if (node->kind == NodeKind::Application) {
    if (attribute != ax::attr::kFrontmost) return ax::kErrorAttributeUnsupported;
    const auto b = bool_arg_locked(value);
    if (!b) return ax::kErrorIllegalArgument;
    set_active_locked(node->pid, *b);
    return ax::kSuccess;
  }
  // Controls accept no writes at all.
  if (node->kind != NodeKind::Window) return ax::kErrorAttributeUnsupported;

  if (attribute == ax::attr::kPosition) {
    // Counted before the argument is checked, so malformed, refused and blocked writes all show up
    // in position_writes.
    ++node->position_writes;
    const auto p = point_arg_locked(value);
    if (!p) return ax::kErrorIllegalArgument;
    // Failures come in this order: bad argument, then the refusal quirk, then minimized.
    if (node->quirks.refuse_position) return *node->quirks.refuse_position;
    // A minimized window cannot be moved: it has to be restored first.
    if (node->minimized) return ax::kErrorCannotComplete;
    const ax::Point old = node->position.value_or(ax::Point{});
    // Gives a window without a position one at the origin, so the move below has something to
    // shift.
    node->position = old;
    // The whole subtree moves by the difference: a window at (100,100) set to (300,150) shifts by
    // (200,50), taking its close button from (108,104) to (308,154).
    move_subtree_locked(id_of(element), p->x - old.x, p->y - old.y);
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kSize) {
    ++node->size_writes;
    const auto s = size_arg_locked(value);
    if (!s) return ax::kErrorIllegalArgument;
    if (node->quirks.refuse_size) return *node->quirks.refuse_size;
    if (node->minimized) return ax::kErrorCannotComplete;
    // Only the window's own size changes; its children keep their geometry.
    node->size = *s;
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kMinimized) {
    const auto b = bool_arg_locked(value);
    if (!b) return ax::kErrorIllegalArgument;
    if (node->quirks.refuse_minimized) return *node->quirks.refuse_minimized;
    // Minimizing has no minimized check of its own and does not touch position or size.
    node->minimized = *b;
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kMain) {
    const auto b = bool_arg_locked(value);
    if (!b) return ax::kErrorIllegalArgument;
    // Setting main to true first clears it on all the application's windows, so at most one is
    // main; setting false clears only this one.
    if (*b) {
      for (NodeId id : app_of_locked(node->pid)->windows) nodes_.at(id).main = false;
    }
    node->main = *b;
    return ax::kSuccess;
  }
  return ax::kErrorAttributeUnsupported;
}

ax::Error SimDesktop::perform_action(ax::Ref element, std::string_view action) {
  std::lock_guard lock(mu_);
  fire_due_locked();
  if (!trusted_) return ax::kErrorApiDisabled;
  ax::Error error = ax::kSuccess;
  Node* node = element_node_locked(element, &error);
  if (node == nullptr) return error;
  // Raise applies only to windows and press only to controls; any other pairing is unsupported.
  if (action == ax::action::kRaise && node->kind == NodeKind::Window) {
    raise_window_locked(id_of(element));
    return ax::kSuccess;
  }
  if (action == ax::action::kPress && node->kind == NodeKind::Control) {
    return press_locked(*node);
  }
  return ax::kErrorActionUnsupported;
}

}  // namespace tessaframe::platform::sim
