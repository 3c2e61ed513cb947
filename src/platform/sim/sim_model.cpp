// Building and inspecting the simulated desktop's model.
#include <algorithm>
#include <cstdio>

#include "platform/sim/sim_desktop.hpp"

namespace tessaframe::platform::sim {

namespace {

// Formats with %g, so 100.0 prints as 100 and 0.5 as 0.5.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Wraps a title in double quotes; a missing title reads (no title).
std::string quoted(const std::optional<std::string>& title) {
  return title ? "\"" + *title + "\"" : std::string("(no title)");
}

}  // namespace

NodeId SimDesktop::add_application(const ApplicationSpec& spec) {
  std::lock_guard lock(mu_);
  Node node;
  node.kind = NodeKind::Application;
  node.pid = spec.pid;
  node.role = ax::role::kApplication;
  node.title = spec.name;
  const NodeId id = new_node_locked(std::move(node));
  Application app;
  app.spec = spec;
  app.node = id;
  apps_.push_back(std::move(app));
  // An application added as active deactivates every live one added before it.
  if (spec.active) set_active_locked(spec.pid, true);
  return id;
}

void SimDesktop::add_null_workspace_entry() {
  std::lock_guard lock(mu_);
  // An entry with node 0: every pid lookup, active_pid and describe skip it.
  apps_.push_back(Application{});
}

NodeId SimDesktop::add_window(ax::Pid pid, const WindowSpec& spec) {
  std::lock_guard lock(mu_);
  Application* app = app_of_locked(pid);
  // An unknown pid gives 0 and adds nothing.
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
  const NodeId id = new_node_locked(std::move(window));
  // The close button child exists whenever spec.close_button is set, but kCloseButton reaches it
  // only when close_button_attribute is also set; it sits 8 right of and 4 below the window's
  // corner.
  if (spec.close_button) {
    Node close;
    close.kind = NodeKind::Control;
    close.pid = pid;
    close.parent = id;
    close.role = ax::role::kButton;
    close.subrole = std::string(ax::role::kCloseButton);
    close.position = ax::Point{spec.position.x + 8, spec.position.y + 4};
    close.size = ax::Size{14, 14};
    close.press = PressBehavior::CloseWindow;
    const NodeId close_id = new_node_locked(std::move(close));
    Node& w = nodes_.at(id);
    w.children.push_back(close_id);
    if (spec.close_button_attribute) w.close_button = close_id;
  }
  // Appended at the back, so windows added here stack in the order added, the first one in front.
  app_of_locked(pid)->windows.push_back(id);
  return id;
}

NodeId SimDesktop::add_control(NodeId parent, const ControlSpec& spec) {
  std::lock_guard lock(mu_);
  // The parent must already exist, and the control takes the parent's pid.
  Node& p = nodes_.at(parent);
  Node control;
  control.kind = NodeKind::Control;
  control.pid = p.pid;
  control.parent = parent;
  control.role = spec.role;
  control.subrole = spec.subrole;
  control.title = spec.title;
  control.description = spec.description;
  control.help = spec.help;
  control.value = spec.value;
  control.position = spec.position;
  control.size = spec.size;
  control.press = spec.press;
  control.press_error = spec.press_error;
  const NodeId id = new_node_locked(std::move(control));
  nodes_.at(parent).children.push_back(id);
  return id;
}

NodeId SimDesktop::add_device_chain(NodeId main_window) {
  ax::Point at;
  ax::Size size;
  {
    // The lock covers only the reads, because add_control takes mu_ itself.
    std::lock_guard lock(mu_);
    const Node& w = nodes_.at(main_window);
    const ax::Point wp = w.position.value_or(ax::Point{});
    const ax::Size ws = w.size.value_or(ax::Size{});
    // The device chain fills the lower part of the main window.
    at = ax::Point{wp.x, wp.y + ws.height * 0.7};
    size = ax::Size{ws.width, ws.height * 0.3};
  }
  ControlSpec chain;
  chain.role = ax::role::kGroup;
  chain.title = "Device Chain";
  chain.position = at;
  chain.size = size;
  return add_control(main_window, chain);
}

DeviceId SimDesktop::add_plugin_device(NodeId chain, const DeviceSpec& spec) {
  std::size_t index = 0;
  ax::Point chain_at;
  ax::Size chain_size;
  NodeId main_window = 0;
  {
    std::lock_guard lock(mu_);
    // index counts the devices already on this chain, which picks the new device's slot along it.
    for (const Device& d : devices_) index += d.chain == chain ? 1 : 0;
    const Node& c = nodes_.at(chain);
    chain_at = c.position.value_or(ax::Point{});
    chain_size = c.size.value_or(ax::Size{});
    main_window = window_of_locked(chain);
  }
  const std::string& title = spec.window_title;
  const auto slash = title.rfind('/');
  ControlSpec group;
  group.role = ax::role::kGroup;
  // The group is named after the part of the window title past its last slash, "Synths/Pad" giving
  // "Pad", or the whole title if there is none.
  group.title = slash == std::string::npos ? title : title.substr(slash + 1);
  // Slots are 170 apart with a 10 inset: the second device (index 1) on a chain at (0,420) of
  // height 180 sits at (180,430) sized 160x160; the height never drops below 20.
  group.position = ax::Point{chain_at.x + 10 + 170.0 * static_cast<double>(index), chain_at.y + 10};
  group.size = ax::Size{160, std::max(chain_size.height - 20, 20.0)};
  const NodeId group_id = add_control(chain, group);

  ControlSpec wrench;
  wrench.role = ax::role::kCheckBox;
  wrench.description = "Show plug-in window";
  wrench.value = std::int64_t{0};
  // The wrench checkbox sits at the group's corner plus (6,4) and starts off.
  wrench.position = ax::Point{group.position->x + 6, group.position->y + 4};
  wrench.size = ax::Size{16, 16};
  wrench.press = PressBehavior::ToggleWrench;
  const NodeId wrench_id = add_control(group_id, wrench);

  std::lock_guard lock(mu_);
  // Device ids are positions in devices_.
  const DeviceId id = devices_.size();
  devices_.push_back(Device{spec, chain, main_window, wrench_id, 0});
  nodes_.at(wrench_id).device = id;
  // A device that starts open gets its wrench set to 1 and its window opened at once, without the
  // open delay.
  if (spec.open) {
    nodes_.at(wrench_id).value = std::int64_t{1};
    open_plugin_window_locked(id);
  }
  return id;
}

void SimDesktop::set_focused_element(ax::Pid pid, NodeId element) {
  std::lock_guard lock(mu_);
  // Unknown pids are ignored.
  if (Application* app = app_of_locked(pid)) app->focused_element = element;
}

void SimDesktop::set_trusted(bool trusted) {
  std::lock_guard lock(mu_);
  trusted_ = trusted;
}

void SimDesktop::set_window_quirks(NodeId window, const WindowQuirks& quirks) {
  std::lock_guard lock(mu_);
  nodes_.at(window).quirks = quirks;
}

void SimDesktop::set_press_stuck(NodeId control, bool stuck) {
  std::lock_guard lock(mu_);
  nodes_.at(control).stuck = stuck;
}

void SimDesktop::set_application_element_unavailable(ax::Pid pid, bool unavailable) {
  std::lock_guard lock(mu_);
  if (Application* app = app_of_locked(pid)) app->element_unavailable = unavailable;
}

void SimDesktop::set_workspace_unavailable(bool unavailable) {
  std::lock_guard lock(mu_);
  workspace_unavailable_ = unavailable;
}

void SimDesktop::set_mouse_events_unavailable(bool unavailable) {
  std::lock_guard lock(mu_);
  mouse_events_unavailable_ = unavailable;
}

// --- inspection ---

WindowState SimDesktop::window_state(NodeId window) const {
  std::lock_guard lock(mu_);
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
  if (const Application* app = app_of_locked(w.pid)) {
    const auto it = std::find(app->windows.begin(), app->windows.end(), window);
    // The index in the application's list is the z order, 0 at the front; a closed window is no
    // longer listed, so it reports the list's length.
    state.z_index = static_cast<std::size_t>(it - app->windows.begin());
  }
  return state;
}

std::vector<std::string> SimDesktop::window_titles(ax::Pid pid) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  if (const Application* app = app_of_locked(pid)) {
    // Titles come front to back, with a missing title as an empty string.
    for (NodeId id : app->windows) out.push_back(nodes_.at(id).title.value_or(""));
  }
  return out;
}

std::optional<ax::Pid> SimDesktop::active_pid() const {
  std::lock_guard lock(mu_);
  for (const Application& app : apps_) {
    // The first live application marked active wins.
    if (app.node != 0 && app.spec.active) return app.spec.pid;
  }
  return std::nullopt;
}

NodeId SimDesktop::wrench_of(DeviceId device) const {
  std::lock_guard lock(mu_);
  return devices_.at(device).wrench;
}

NodeId SimDesktop::plugin_window_of(DeviceId device) const {
  std::lock_guard lock(mu_);
  return devices_.at(device).window;
}

ControlValue SimDesktop::control_value(NodeId control) const {
  std::lock_guard lock(mu_);
  return nodes_.at(control).value;
}

std::size_t SimDesktop::press_count(NodeId control) const {
  std::lock_guard lock(mu_);
  return nodes_.at(control).presses;
}

std::size_t SimDesktop::prompt_requests() const {
  std::lock_guard lock(mu_);
  return prompt_requests_;
}

std::size_t SimDesktop::trust_checks() const {
  std::lock_guard lock(mu_);
  return trust_checks_;
}

std::vector<PostedEvent> SimDesktop::posted_events() const {
  std::lock_guard lock(mu_);
  return posted_;
}

std::string SimDesktop::describe() const {
  std::lock_guard lock(mu_);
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
      // Devices are listed under the application whose main window they hang from.
      if (nodes_.at(d.main_window).pid != app.spec.pid) continue;
      const auto* v = std::get_if<std::int64_t>(&nodes_.at(d.wrench).value);
      // The wrench reads on for any non-zero integer value.
      const bool on = v != nullptr && *v != 0;
      out += "  device " + std::to_string(i) + " \"" + d.spec.window_title + "\" wrench " +
             (on ? "on" : "off") + (d.window != 0 ? ", window open" : "") + "\n";
    }
  }
  // Only the count of posted events and the position of the last one are shown.
  if (!posted_.empty()) {
    const PostedEvent& last = posted_.back();
    out += "clicks posted: " + std::to_string(posted_.size()) + ", last at " + number(last.at.x) +
           "," + number(last.at.y) + "\n";
  }
  return out;
}

}  // namespace tessaframe::platform::sim
