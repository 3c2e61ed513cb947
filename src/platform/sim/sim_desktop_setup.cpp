// Set-up, fault switches and inspection of the simulated desktop: each takes
// the desktop's lock and hands over to the scene.
#include <unistd.h>

#include "platform/sim/sim_desktop.hpp"

namespace tessaframe::platform::sim {

NodeId SimDesktop::add_application(const ApplicationSpec& spec) {
  std::lock_guard lock(mu_);
  return scene_.add_application(spec);
}

void SimDesktop::add_null_workspace_entry() {
  std::lock_guard lock(mu_);
  scene_.add_null_workspace_entry();
}

NodeId SimDesktop::add_window(ax::Pid pid, const WindowSpec& spec) {
  std::lock_guard lock(mu_);
  return scene_.add_window(pid, spec);
}

NodeId SimDesktop::add_control(NodeId parent, const ControlSpec& spec) {
  std::lock_guard lock(mu_);
  return scene_.add_control(parent, spec);
}

NodeId SimDesktop::add_device_chain(NodeId main_window) {
  std::lock_guard lock(mu_);
  return scene_.add_device_chain(main_window);
}

DeviceId SimDesktop::add_plugin_device(NodeId chain, const DeviceSpec& spec) {
  std::lock_guard lock(mu_);
  return scene_.add_plugin_device(chain, spec);
}

void SimDesktop::set_focused_element(ax::Pid pid, NodeId element) {
  std::lock_guard lock(mu_);
  scene_.set_focused_element(pid, element);
}

// Clearing trusted_from_ cancels any deadline left by set_trusted_after, so an earlier delayed
// grant can no longer switch trust on behind this explicit setting.
void SimDesktop::set_trusted(bool trusted) {
  std::lock_guard lock(mu_);
  trusted_ = trusted;
  trusted_from_.reset();
}

// The deadline is taken on the desktop's own clock: made at 5 s of elapsed time with a 2 s delay,
// trust is due from 7 s. Under a virtual clock that moment comes only as sleep_for advances time.
void SimDesktop::set_trusted_after(std::chrono::steady_clock::duration delay) {
  std::lock_guard lock(mu_);
  trusted_ = false;
  trusted_from_ = clock_.now() + delay;
}

void SimDesktop::set_window_quirks(NodeId window, const WindowQuirks& quirks) {
  std::lock_guard lock(mu_);
  scene_.set_window_quirks(window, quirks);
}

void SimDesktop::set_press_stuck(NodeId control, bool stuck) {
  std::lock_guard lock(mu_);
  scene_.set_press_stuck(control, stuck);
}

void SimDesktop::set_control_value(NodeId control, ControlValue value) {
  std::lock_guard lock(mu_);
  scene_.set_control_value(control, std::move(value));
}

// An unknown pid finds no application and the call does nothing. Only the flag changes; windows
// and the active application are left as they are.
void SimDesktop::set_application_hidden(ax::Pid pid, bool hidden) {
  std::lock_guard lock(mu_);
  if (Scene::Application* app = scene_.app_of(pid)) app->hidden = hidden;
}

void SimDesktop::set_application_element_unavailable(ax::Pid pid, bool unavailable) {
  std::lock_guard lock(mu_);
  scene_.set_application_element_unavailable(pid, unavailable);
}

void SimDesktop::set_workspace_unavailable(bool unavailable) {
  std::lock_guard lock(mu_);
  workspace_unavailable_ = unavailable;
}

void SimDesktop::set_mouse_events_unavailable(bool unavailable) {
  std::lock_guard lock(mu_);
  mouse_events_unavailable_ = unavailable;
}

// Everything tied to the previous table is reset together: one zero use count per new row, so
// fault_uses_ stays index-aligned with faults_.calls. The set-up moment is where spans that start
// at a moment count from. Busy spans left by earlier presses are dropped.
void SimDesktop::set_faults(FaultTable table) {
  std::lock_guard lock(mu_);
  faults_ = std::move(table);
  fault_uses_.assign(faults_.calls.size(), 0);
  faults_set_at_ = clock_.now();
  press_busy_until_.clear();
  // The check against app_of makes this idempotent: setting a table that lists the own process a
  // second time finds the helper already in the scene and adds nothing.
  const auto own = static_cast<ax::Pid>(::getpid());
  if (faults_.own_process_listed && scene_.app_of(own) == nullptr) {
    // An accessory application: a status item, no Dock icon, no windows of
    // its own while nothing modal is up.
    scene_.add_application({.name = "Tessaframe Helper",
                            .bundle_id = "app.tessaframe.helper",
                            .pid = own,
                            .activation_policy = 1});
  }
}

// Returned by value under the lock, so the caller gets a snapshot that later set_faults calls on
// other threads cannot change underneath it.
FaultTable SimDesktop::faults() const {
  std::lock_guard lock(mu_);
  return faults_;
}

std::chrono::milliseconds SimDesktop::messaging_timeout() const {
  std::lock_guard lock(mu_);
  return messaging_timeout_;
}

ax::Ref SimDesktop::element_identity(NodeId element) {
  std::lock_guard lock(mu_);
  return refs_.element_identity(element);
}

WindowState SimDesktop::window_state(NodeId window) const {
  std::lock_guard lock(mu_);
  return scene_.window_state(window);
}

std::vector<std::string> SimDesktop::window_titles(ax::Pid pid) const {
  std::lock_guard lock(mu_);
  return scene_.window_titles(pid);
}

std::optional<ax::Pid> SimDesktop::active_pid() const {
  std::lock_guard lock(mu_);
  return scene_.active_pid();
}

NodeId SimDesktop::wrench_of(DeviceId device) const {
  std::lock_guard lock(mu_);
  return scene_.wrench_of(device);
}

NodeId SimDesktop::plugin_window_of(DeviceId device) const {
  std::lock_guard lock(mu_);
  return scene_.plugin_window_of(device);
}

std::vector<NodeId> SimDesktop::plugin_windows_opened(DeviceId device) const {
  std::lock_guard lock(mu_);
  return scene_.plugin_windows_opened(device);
}

ControlValue SimDesktop::control_value(NodeId control) const {
  std::lock_guard lock(mu_);
  return scene_.control_value(control);
}

std::size_t SimDesktop::press_count(NodeId control) const {
  std::lock_guard lock(mu_);
  return scene_.press_count(control);
}

NodeId SimDesktop::close_button_of(NodeId window) const {
  std::lock_guard lock(mu_);
  // Reads the node directly, so `window` must name a node the scene knows.
  return scene_.node(window).close_button;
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
  // The posted-event record lives here rather than in the scene, so it is handed over for the
  // picture.
  return scene_.describe(posted_);
}

std::size_t SimDesktop::outstanding_references() const {
  std::lock_guard lock(mu_);
  return refs_.outstanding();
}

std::string SimDesktop::describe_outstanding() const {
  std::lock_guard lock(mu_);
  // Each outstanding element is labelled by its node's role, followed by its title in quotes when
  // it has one: a window titled Mixer reads as its role then "Mixer", and an untitled node shows
  // its role alone.
  return refs_.describe_outstanding([this](NodeId id) {
    const Scene::Node& node = scene_.node(id);
    return node.role + (node.title ? " \"" + *node.title + "\"" : std::string());
  });
}

std::vector<std::string> SimDesktop::reference_faults() const {
  std::lock_guard lock(mu_);
  return refs_.faults();
}

}  // namespace tessaframe::platform::sim
