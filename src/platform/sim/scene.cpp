/*
 * Simulates a window system: a map of nodes (applications, windows, controls) linked by parent and
 * child ids, a list of applications in workspace order, and a list of plug-in devices, each tied
 * to a wrench control inside a device chain. Builders add nodes under existing ones. Lookups
 * answer what the accessibility layer asks: listed windows, focused and main windows, and the
 * element under a point. The window-system operations change the nodes. Pressing a wrench flips
 * its state at once but only queues the window opening or closing; fire_due, called with the
 * current time, carries out the events that are due, so a window appears only once it is called.
 * Closed nodes stay in the map marked not alive, so their ids remain valid.
 */
#include "platform/sim/scene.hpp"

#include <algorithm>
#include <cstdio>


namespace tessaframe::platform::sim {

namespace {

std::string number(double v) {
  char buf[32];
  // %g prints the shortest form with six significant digits, so 120.0 prints as 120 and 0.5 as
  // 0.5.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string quoted(const std::optional<std::string>& title) {
  return title ? "\"" + *title + "\"" : std::string("(no title)");
}

}  // namespace

// --- building ---

NodeId Scene::new_node(Node node) {
  const NodeId id = next_node_++;
  nodes_.emplace(id, std::move(node));
  return id;
}

NodeId Scene::add_close_button(NodeId window, ax::Point window_at) {
  Node close;
  close.kind = NodeKind::Control;
  close.pid = nodes_.at(window).pid;
  close.parent = window;
  close.role = ax::role::kButton;
  close.subrole = std::string(ax::role::kCloseButton);
  // The button sits 8 right and 4 down from the given window origin: a window at 100,50 gets a
  // 14x14 button at 108,54.
  close.position = ax::Point{window_at.x + 8, window_at.y + 4};
  close.size = ax::Size{14, 14};
  close.press = PressBehavior::CloseWindow;
  const NodeId id = new_node(std::move(close));
  nodes_.at(window).children.push_back(id);
  return id;
}

NodeId Scene::add_application(const ApplicationSpec& spec) {
  Node node;
  node.kind = NodeKind::Application;
  node.pid = spec.pid;
  node.role = ax::role::kApplication;
  node.title = spec.name;
  const NodeId id = new_node(std::move(node));
  Application app;
  app.spec = spec;
  app.node = id;
  apps_.push_back(std::move(app));
  // set_active with true clears active on every other application, so the last active application
  // added wins.
  if (spec.active) set_active(spec.pid, true);
  return id;
}

// An entry with node 0 takes a workspace slot, but every lookup skips node 0, so no pid ever finds
// it.
void Scene::add_null_workspace_entry() { apps_.push_back(Application{}); }

NodeId Scene::add_window(ax::Pid pid, const WindowSpec& spec) {
  Application* app = app_of(pid);
  // An unknown pid makes no node and returns 0.
  if (app == nullptr) return 0;
  Node window;
  window.kind = NodeKind::Window;
  window.pid = pid;
  window.parent = app->node;
  window.role = ax::role::kWindow;
  window.subrole = spec.subrole;
  window.title = spec.title;
  window.position = spec.position;
  window.size = spec.size;
  window.minimized = spec.minimized;
  window.main = spec.main;
  window.floating = spec.floating;
  const NodeId id = new_node(std::move(window));
  if (spec.close_button) {
    const NodeId close = add_close_button(id, spec.position);
    // The button is always made as a child; close_button_attribute only decides whether the window
    // reports it as its close button.
    if (spec.close_button_attribute) nodes_.at(id).close_button = close;
  }
  // A new window goes to the back of the front-first window list.
  app_of(pid)->windows.push_back(id);
  return id;
}

NodeId Scene::add_control(NodeId parent, const ControlSpec& spec) {
  Node control;
  control.kind = NodeKind::Control;
  control.pid = nodes_.at(parent).pid;
  control.parent = parent;
  control.role = spec.role;
  control.subrole = spec.subrole;
  control.title = spec.title;
  control.description = spec.description;
  control.help = spec.help;
  control.identifier = spec.identifier;
  control.value = spec.value;
  control.position = spec.position;
  control.size = spec.size;
  control.press = spec.press;
  control.press_error = spec.press_error;
  const NodeId id = new_node(std::move(control));
  nodes_.at(parent).children.push_back(id);
  return id;
}

NodeId Scene::add_device_chain(NodeId main_window) {
  const Node& w = nodes_.at(main_window);
  // A missing position or size counts as zero.
  const ax::Point wp = w.position.value_or(ax::Point{});
  const ax::Size ws = w.size.value_or(ax::Size{});
  // The device chain fills the lower part of the main window.
  ControlSpec chain;
  chain.role = ax::role::kGroup;
  chain.title = "Device Chain";
  // The chain takes the lower 30 percent of the window: a window at 0,0 sized 800x600 gives a
  // chain at 0,420 sized 800x180.
  chain.position = ax::Point{wp.x, wp.y + ws.height * 0.7};
  chain.size = ax::Size{ws.width, ws.height * 0.3};
  return add_control(main_window, chain);
}

DeviceId Scene::add_plugin_device(NodeId chain, const DeviceSpec& spec) {
  std::size_t index = 0;
  // index counts the devices already in this chain, so each new group sits 170 points right of the
  // previous one.
  for (const Device& d : devices_) index += d.chain == chain ? 1 : 0;
  const Node& c = nodes_.at(chain);
  const ax::Point chain_at = c.position.value_or(ax::Point{});
  const ax::Size chain_size = c.size.value_or(ax::Size{});

  const std::string& title = spec.window_title;
  const auto slash = title.rfind('/');
  ControlSpec group;
  group.role = ax::role::kGroup;
  // The group title is the part after the last slash, e.g. "Audio/Reverb" gives "Reverb"; a title
  // without a slash is used whole.
  group.title = slash == std::string::npos ? title : title.substr(slash + 1);
  group.position = ax::Point{chain_at.x + 10 + 170.0 * static_cast<double>(index), chain_at.y + 10};
  // The height is the chain's height minus a 20-point margin, but at least 20: a 180-high chain
  // gives 160.
  group.size = ax::Size{160, std::max(chain_size.height - 20, 20.0)};
  const NodeId group_id = add_control(chain, group);

  ControlSpec wrench;
  wrench.role = spec.wrench_is_button ? ax::role::kButton : ax::role::kCheckBox;
  wrench.description = spec.wrench_description;
  wrench.identifier = spec.wrench_identifier;
  if (!spec.wrench_position_unreadable) {
    // The wrench sits 6 right and 4 down from the group origin; an unreadable position stays
    // empty, so element_at can never hit it.
    wrench.position = ax::Point{group.position->x + 6, group.position->y + 4};
  }
  wrench.size = ax::Size{16, 16};
  wrench.press = PressBehavior::ToggleWrench;
  if (spec.wrench_press_error) wrench.press_error = *spec.wrench_press_error;
  const NodeId wrench_id = add_control(group_id, wrench);

  // A DeviceId is the device's index in devices_.
  const DeviceId id = devices_.size();
  devices_.push_back(Device{spec, chain, window_of(chain), wrench_id, 0, {}, false});
  nodes_.at(wrench_id).device = id;
  // set_wrench runs after push_back because it needs the stored device. With spec.open, the window
  // also opens at once, without a queued event.
  set_wrench(devices_.back(), spec.open);
  if (spec.open) open_plugin_window(id);
  return id;
}

void Scene::set_focused_element(ax::Pid pid, NodeId element) {
  if (Application* app = app_of(pid)) app->focused_element = element;
}

void Scene::set_window_quirks(NodeId window, const WindowQuirks& quirks) {
  nodes_.at(window).quirks = quirks;
}

void Scene::set_press_stuck(NodeId control, bool stuck) { nodes_.at(control).stuck = stuck; }

void Scene::set_control_value(NodeId control, ControlValue value) {
  nodes_.at(control).value = std::move(value);
}

void Scene::set_application_element_unavailable(ax::Pid pid, bool unavailable) {
  if (Application* app = app_of(pid)) app->element_unavailable = unavailable;
}

// --- lookups ---

Scene::Application* Scene::app_of(ax::Pid pid) {
  for (Application& app : apps_) {
    // Entries with node 0 come from add_null_workspace_entry and are skipped.
    if (app.node != 0 && app.spec.pid == pid) return &app;
  }
  return nullptr;
}

const Scene::Application* Scene::app_of(ax::Pid pid) const {
  for (const Application& app : apps_) {
    if (app.node != 0 && app.spec.pid == pid) return &app;
  }
  return nullptr;
}

NodeId Scene::window_of(NodeId node) const {
  // Walks up the parents until it reaches a window; returns 0 when the chain ends at parent 0
  // without one.
  while (node != 0) {
    const Node& n = nodes_.at(node);
    if (n.kind == NodeKind::Window) return node;
    node = n.parent;
  }
  return 0;
}

std::vector<NodeId> Scene::listed_windows(Application& app) {
  std::vector<NodeId> out;
  for (NodeId id : app.windows) {
    Node& w = nodes_.at(id);
    // Every listing uses up one poll while hidden_for_polls is positive: a window set to 2 is
    // missing from two listings and appears in the third. Listing therefore changes the scene.
    if (w.quirks.hidden_for_polls > 0) {
      --w.quirks.hidden_for_polls;
      continue;
    }
    out.push_back(id);
  }
  return out;
}

NodeId Scene::focused_window(const Application& app) const {
  for (NodeId id : app.windows) {
    const Node& w = nodes_.at(id);
    // Returns the first window in front-first order that is neither minimized nor hidden; unlike
    // listed_windows, it does not use up the hidden count.
    if (!w.minimized && w.quirks.hidden_for_polls == 0) return id;
  }
  return 0;
}

NodeId Scene::main_window(const Application& app) const {
  for (NodeId id : app.windows) {
    const Node& w = nodes_.at(id);
    if (w.main && w.quirks.hidden_for_polls == 0) return id;
  }
  return 0;
}

namespace {

bool contains_point(const std::optional<ax::Point>& p, const std::optional<ax::Size>& s,
                    ax::Point at) {
  // Left and top edges are included, right and bottom excluded: at 0,0 with size 100x100, x 99.9
  // is inside and 100 is not. A missing position or size never contains a point.
  return p && s && at.x >= p->x && at.y >= p->y && at.x < p->x + s->width &&
         at.y < p->y + s->height;
}

}  // namespace

NodeId Scene::element_at(ax::Point at) const {
  const auto shows = [&](NodeId id) {
    const Node& w = nodes_.at(id);
    return w.alive && !w.minimized && w.quirks.hidden_for_polls == 0 &&
           contains_point(w.position, w.size, at);
  };
  // The active application comes first, then the rest in workspace order.
  std::vector<const Application*> stacked;
  for (const Application& app : apps_) {
    if (app.node != 0 && app.spec.active) stacked.push_back(&app);
  }
  for (const Application& app : apps_) {
    if (app.node != 0 && !app.spec.active) stacked.push_back(&app);
  }
  NodeId window = 0;
  // Floating windows of every application are tried before any non-floating window, so a plug-in
  // window of an inactive application still lies over the active application's main window.
  for (const bool floating : {true, false}) {
    for (const Application* app : stacked) {
      for (NodeId id : app->windows) {
        if (nodes_.at(id).floating == floating && shows(id)) {
          window = id;
          break;
        }
      }
      if (window != 0) break;
    }
    if (window != 0) break;
  }
  if (window == 0) return 0;
  // Down to the deepest control there; a later child is drawn over an earlier one.
  NodeId hit = window;
  // At each level, children are tried last to first; the walk stops when no alive child contains
  // the point.
  for (bool deeper = true; deeper;) {
    deeper = false;
    const std::vector<NodeId> children = alive_children(hit);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const Node& child = nodes_.at(*it);
      if (contains_point(child.position, child.size, at)) {
        hit = *it;
        deeper = true;
        break;
      }
    }
  }
  return hit;
}

std::vector<NodeId> Scene::alive_children(NodeId node) const {
  std::vector<NodeId> alive;
  for (NodeId id : nodes_.at(node).children) {
    if (nodes_.at(id).alive) alive.push_back(id);
  }
  return alive;
}

// --- what the window system does ---

void Scene::move_subtree(NodeId node, double dx, double dy) {
  Node& n = nodes_.at(node);
  if (n.position) {
    n.position->x += dx;
    n.position->y += dy;
  }
  for (NodeId child : n.children) move_subtree(child, dx, dy);
}

void Scene::move_window(NodeId window, ax::Point to) {
  Node& w = nodes_.at(window);
  const ax::Point old = w.position.value_or(ax::Point{});
  // The position is written back so a window without one gets the origin. Every positioned
  // descendant then shifts by the same offset: moving from 10,10 to 30,5 shifts each by 20,-5.
  w.position = old;
  move_subtree(window, to.x - old.x, to.y - old.y);
}

bool Scene::wrench_on(const Device& device) const { return device.on; }

void Scene::set_wrench(Device& device, bool on) {
  device.on = on;
  Node& wrench = nodes_.at(device.wrench);
  switch (device.spec.value_form) {
    case WrenchValueForm::Number:
      wrench.value = std::int64_t{on ? 1 : 0};
      break;
    case WrenchValueForm::Text:
      wrench.value = std::string(on ? " 1 " : " 0 ");
      break;
    case WrenchValueForm::Unreadable:
      wrench.value = std::monostate{};
      break;
    case WrenchValueForm::Boolean:
      wrench.value = on;
      break;
  }
}

void Scene::close_window(NodeId window) {
  Node& w = nodes_.at(window);
  if (!w.alive) return;
  // The whole subtree is marked not alive with an explicit stack; the nodes stay in the map.
  std::vector<NodeId> stack{window};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    Node& n = nodes_.at(id);
    n.alive = false;
    stack.insert(stack.end(), n.children.begin(), n.children.end());
  }
  // Leaving the window list removes the window from listings, hit testing and z order.
  if (Application* app = app_of(w.pid)) std::erase(app->windows, window);
  // Closing a plug-in window turns its device's wrench off, as the music
  // application does.
  if (w.device_window) {
    Device& device = devices_[*w.device_window];
    // Clearing device.window lets a later opening event create a new window.
    device.window = 0;
    set_wrench(device, false);
  }
}

NodeId Scene::open_plugin_window(DeviceId device_id) {
  Device& device = devices_[device_id];
  const ax::Pid pid = nodes_.at(device.main_window).pid;
  Application* app = app_of(pid);
  Node window;
  window.kind = NodeKind::Window;
  window.pid = pid;
  window.parent = app == nullptr ? 0 : app->node;
  window.role = ax::role::kWindow;
  window.subrole = std::string(ax::role::kStandardWindow);
  window.title = device.spec.window_title;
  window.position = device.spec.window_position;
  window.size = device.spec.window_size;
  // This back link lets close_window turn the device's wrench off.
  window.device_window = device_id;
  // Plug-in windows float above the music application's main window.
  window.floating = true;
  window.quirks = device.spec.window_quirks;
  const NodeId id = new_node(std::move(window));
  // The close button is placed from the spec's window position.
  nodes_.at(id).close_button = add_close_button(id, device.spec.window_position);
  // A window that opens comes to the front of its application.
  if (app != nullptr) app->windows.insert(app->windows.begin(), id);
  device.window = id;
  device.opened.push_back(id);
  return id;
}

bool Scene::press_opens_window(NodeId control) const {
  const Node& node = nodes_.at(control);
  // Mirrors press: true only when a press would turn an off wrench on and queue an opening.
  if (node.press != PressBehavior::ToggleWrench || !node.device || node.stuck) return false;
  const Device& device = devices_[*node.device];
  return !device.spec.wrench_press_error && !wrench_on(device);
}

ax::Error Scene::press(NodeId control, TimePoint now, std::optional<TimePoint> window_at) {
  Node& node = nodes_.at(control);
  // Counted for every press, including ones that fail or do nothing.
  ++node.presses;
  switch (node.press) {
    case PressBehavior::None:
      return ax::kSuccess;
    case PressBehavior::Fail:
      return node.press_error;
    case PressBehavior::CloseWindow: {
      const NodeId window = window_of(node.parent);
      if (window != 0) close_window(window);
      return ax::kSuccess;
    }
    case PressBehavior::ToggleWrench: {
      if (!node.device) return ax::kSuccess;
      Device& device = devices_[*node.device];
      // The configured error is returned before the stuck check and before any state changes.
      if (device.spec.wrench_press_error) return *device.spec.wrench_press_error;
      if (node.stuck) return ax::kSuccess;
      const bool on = !wrench_on(device);
      set_wrench(device, on);
      const auto delay = on ? device.spec.open_delay : device.spec.close_delay;
      // An explicit window_at sets the due time only for openings; closings always wait
      // close_delay, e.g. now plus 200 ms.
      const TimePoint due = on && window_at ? *window_at : now + delay;
      pending_.push(Pending{due, next_seq_++, *node.device, on});
      return ax::kSuccess;
    }
  }
  return ax::kSuccess;
}

void Scene::raise_window(NodeId window) {
  Application* app = app_of(nodes_.at(window).pid);
  if (app == nullptr) return;
  // Erasing and then inserting at the front gives the window z index 0.
  std::erase(app->windows, window);
  app->windows.insert(app->windows.begin(), window);
}

void Scene::set_active(ax::Pid pid, bool active) {
  for (Application& app : apps_) {
    if (app.node == 0) continue;
    if (app.spec.pid == pid) {
      // Deactivating changes only this pid; activating also clears every other application.
      app.spec.active = active;
    } else if (active) {
      app.spec.active = false;
    }
  }
}

void Scene::set_main(NodeId window, bool main) {
  Node& w = nodes_.at(window);
  if (main) {
    // Making a window main first clears main on all windows of its application; unsetting main
    // touches only this window.
    for (NodeId id : app_of(w.pid)->windows) nodes_.at(id).main = false;
  }
  w.main = main;
}

void Scene::fire_due(TimePoint now) {
  // Carries out every event due at or before now; later events stay queued.
  while (!pending_.empty() && pending_.top().due <= now) {
    const Pending event = pending_.top();
    pending_.pop();
    Device& device = devices_[event.device];
    // The wrench may have been pressed again meanwhile: its state at firing
    // time decides.
    const bool on = wrench_on(device);
    // An opening does nothing if the wrench has since turned off or a window is already open;
    // window_never_opens keeps the window closed while the wrench stays on.
    if (event.open && on && device.window == 0 && !device.spec.window_never_opens) {
      open_plugin_window(event.device);
    } else if (!event.open && !on && device.window != 0) {
      close_window(device.window);
    }
  }
}

// --- inspection ---

WindowState Scene::window_state(NodeId window) const {
  const Node& w = nodes_.at(window);
  WindowState state;
  state.title = w.title;
  state.position = w.position.value_or(ax::Point{});
  state.size = w.size.value_or(ax::Size{});
  state.minimized = w.minimized;
  state.main = w.main;
  state.open = w.alive;
  state.position_writes = w.position_writes;
  state.size_writes = w.size_writes;
  if (const Application* app = app_of(w.pid)) {
    const auto it = std::find(app->windows.begin(), app->windows.end(), window);
    // The z index is the position in the front-first list; a closed window is no longer listed and
    // gets the list's size.
    state.z_index = static_cast<std::size_t>(it - app->windows.begin());
  }
  return state;
}

std::vector<std::string> Scene::window_titles(ax::Pid pid) const {
  std::vector<std::string> out;
  if (const Application* app = app_of(pid)) {
    // An untitled window is listed as an empty string.
    for (NodeId id : app->windows) out.push_back(nodes_.at(id).title.value_or(""));
  }
  return out;
}

std::optional<ax::Pid> Scene::active_pid() const {
  for (const Application& app : apps_) {
    if (app.node != 0 && app.spec.active) return app.spec.pid;
  }
  return std::nullopt;
}

NodeId Scene::wrench_of(DeviceId device) const { return devices_.at(device).wrench; }

NodeId Scene::plugin_window_of(DeviceId device) const { return devices_.at(device).window; }

const std::vector<NodeId>& Scene::plugin_windows_opened(DeviceId device) const {
  return devices_.at(device).opened;
}

ControlValue Scene::control_value(NodeId control) const { return nodes_.at(control).value; }

std::size_t Scene::press_count(NodeId control) const { return nodes_.at(control).presses; }

std::string Scene::describe(const std::vector<PostedEvent>& posted) const {
  std::string out;
  for (const Application& app : apps_) {
    if (app.node == 0) continue;
    out += app.spec.name.value_or("(no name)") + " (pid " + std::to_string(app.spec.pid);
    if (app.spec.bundle_id) out += ", " + *app.spec.bundle_id;
    out += app.spec.active ? ", active)\n" : ")\n";
    for (NodeId id : app.windows) {
      const Node& w = nodes_.at(id);
      const ax::Point p = w.position.value_or(ax::Point{});
      const ax::Size s = w.size.value_or(ax::Size{});
      out += "  window " + quoted(w.title) + " at " + number(p.x) + "," + number(p.y) + " size " +
             number(s.width) + "x" + number(s.height);
      if (w.main) out += " main";
      if (w.minimized) out += " minimized";
      out += "\n";
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      const Device& d = devices_[i];
      // Each device is listed under the application that owns its main window.
      if (nodes_.at(d.main_window).pid != app.spec.pid) continue;
      out += "  device " + std::to_string(i) + " \"" + d.spec.window_title + "\" wrench " +
             (wrench_on(d) ? "on" : "off") + (d.window != 0 ? ", window open" : "") + "\n";
    }
  }
  // Summarises the clicks posted so far: their count and where the last one landed.
  if (!posted.empty()) {
    const PostedEvent& last = posted.back();
    out += "clicks posted: " + std::to_string(posted.size()) + ", last at " + number(last.at.x) +
           "," + number(last.at.y) + "\n";
  }
  return out;
}

}  // namespace tessaframe::platform::sim
