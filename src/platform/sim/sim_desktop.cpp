// The ax::Api adapter of the simulated desktop: each call finds its objects in
// the reference table, asks or changes the scene, and hands results back as
// new references. Set-up and inspection are in sim_desktop_setup.cpp.
#include "platform/sim/sim_desktop.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "util/text.hpp"

namespace tessaframe::platform::sim {

namespace {

// type_id maps a payload's variant index through the kTypes table below, so these ids are what
// callers compare against element_type_id() and its siblings.
constexpr ax::TypeId kElementType = 1;
constexpr ax::TypeId kValueType = 2;
constexpr ax::TypeId kArrayType = 3;
constexpr ax::TypeId kStringType = 4;
constexpr ax::TypeId kBooleanType = 5;
constexpr ax::TypeId kNumberType = 6;
constexpr ax::TypeId kDictionaryType = 7;
constexpr ax::TypeId kEventType = 8;

}  // namespace

SimDesktop::SimDesktop(ClockMode clock) : clock_(clock) {}

SimDesktop::~SimDesktop() = default;

// --- clock ---

void SimDesktop::fire_due_locked() {
  // The caller must hold mu_. Nearly every API call runs this first, so that changes driven by
  // time are in the model before the call looks at it: trust granted later, late actions, the
  // scene's plug-in window opens and closes, and returns from the Dock.
  const auto now = clock_.now();
  // Trust scheduled for a later moment switches on once the clock reaches it. The schedule is then
  // dropped, so it fires only once.
  if (trusted_from_ && now >= *trusted_from_) {
    trusted_ = true;
    trusted_from_.reset();
  }
  // Late actions in the order they fall due, each after the scene's own events
  // that fall due before it.
  std::stable_sort(delayed_.begin(), delayed_.end(),
                   [](const DelayedAction& a, const DelayedAction& b) { return a.due < b.due; });
  // Before each late action, the scene catches up to that action's own due time, so a plug-in
  // window due earlier is already open or closed when the delayed press lands. The action runs at
  // its due time, not at now.
  while (!delayed_.empty() && delayed_.front().due <= now) {
    // A copy is taken before erasing, since erasing invalidates the reference to the front
    // element.
    const DelayedAction late = delayed_.front();
    delayed_.erase(delayed_.begin());
    scene_.fire_due(late.due);
    Scene::Node& node = scene_.node(late.node);
    // An element that died before its action fell due is skipped. The action's result is dropped,
    // because its caller got an answer long ago.
    if (node.alive) (void)perform_locked(late.node, node, late.action, late.due);
  }
  // Then the scene catches up to the present for anything due after the last late action.
  scene_.fire_due(now);
  // Windows back from the Dock land where they were, undoing what was
  // written while they flew.
  for (const Scene::Application& app : scene_.applications()) {
    for (const NodeId id : app.windows) {
      Scene::Node& w = scene_.node(id);
      // Only windows whose restore deadline has passed are handled; a window still on its way
      // keeps reading as minimized.
      if (!w.restoring_until || *w.restoring_until > now) continue;
      w.restoring_until.reset();
      // The position goes back through move_window and the size is set directly, so any position
      // or size written during the flight is overwritten.
      scene_.move_window(id, w.restoring_position);
      w.size = w.restoring_size;
    }
  }
}

SimDesktop::Clock::time_point SimDesktop::now() {
  // Fires due events before answering, so the time returned and the model agree.
  std::lock_guard lock(mu_);
  fire_due_locked();
  return clock_.now();
}

void SimDesktop::sleep_for(Clock::duration duration) {
  // A negative duration counts as zero, so a sleep never moves time backwards.
  if (duration < Clock::duration::zero()) duration = Clock::duration::zero();
  // The real sleep happens before the lock is taken, so other calls can go on meanwhile. In
  // virtual mode nothing waits, and advance alone moves time.
  if (clock_.mode() == ClockMode::Real) std::this_thread::sleep_for(duration);
  std::lock_guard lock(mu_);
  clock_.advance(duration);
  fire_due_locked();
}

ax::Error SimDesktop::set_messaging_timeout(std::chrono::milliseconds timeout) {
  // A negative timeout is refused, and the current timeout is left as it was.
  if (timeout < timeout.zero()) return ax::kErrorIllegalArgument;
  std::lock_guard lock(mu_);
  // Zero puts the system's default back, as on a Mac.
  messaging_timeout_ = timeout == timeout.zero() ? kSystemDefaultMessagingTimeout : timeout;
  return ax::kSuccess;
}

ax::Error SimDesktop::set_element_messaging_timeout(ax::Ref element,
                                                   std::chrono::milliseconds timeout) {
  std::lock_guard lock(mu_);
  ax::Error error = ax::kSuccess;
  NodeId id = 0;
  // The element is checked before the timeout, so a dead or wrong reference reports its own error
  // even when the timeout is negative.
  if (element_node_locked(element, &id, &error) == nullptr) return error;
  if (timeout < timeout.zero()) return ax::kErrorIllegalArgument;
  // Zero drops the element's own timeout, so it falls back to the desktop-wide one in
  // timeout_for_locked.
  if (timeout == timeout.zero()) {
    element_timeouts_.erase(id);
  } else {
    element_timeouts_[id] = timeout;
  }
  return ax::kSuccess;
}

// An element's own timeout wins over the desktop-wide one. For example, an element given 500 ms
// answers within 500 ms even when the desktop-wide timeout is 6000 ms.
std::chrono::milliseconds SimDesktop::timeout_for_locked(NodeId element) const {
  const auto own = element_timeouts_.find(element);
  return own != element_timeouts_.end() ? own->second : messaging_timeout_;
}

// In real mode, mu_ is released for the sleep so other calls can proceed, which is why callers
// look their element up again afterwards. In virtual mode, time advances while the lock is still
// held. Either way, due events fire before this returns.
void SimDesktop::wait_locked(std::unique_lock<std::mutex>& lock, Clock::duration d) {
  if (d <= Clock::duration::zero()) return;
  if (clock_.mode() == ClockMode::Real) {
    lock.unlock();
    std::this_thread::sleep_for(d);
    lock.lock();
  } else {
    clock_.advance(d);
  }
  fire_due_locked();
}

// Returns the latest end among the spans that cover now: the busy time a press left behind for
// pid, plus each timed BusySpan (starts_after set), measured from when the faults were set.
// Example: faults set at t0 and a span with starts_after 1 s and length 2 s; a call at t0+1.5 s
// gets t0+3 s. Returns nullopt when nothing covers now.
std::optional<SimDesktop::Clock::time_point> SimDesktop::busy_until_locked(ax::Pid pid) const {
  const auto now = clock_.now();
  std::optional<Clock::time_point> until;
  if (const auto pressed = press_busy_until_.find(pid);
      pressed != press_busy_until_.end() && pressed->second > now) {
    until = pressed->second;
  }
  for (const BusySpan& span : faults_.busy) {
    if (span.pid != pid || !span.starts_after) continue;
    const auto start = faults_set_at_ + *span.starts_after;
    const auto end = start + span.length;
    if (start <= now && now < end && (!until || end > *until)) until = end;
  }
  return until;
}

// A BusySpan without starts_after never makes the application busy by the clock. Its length is how
// long a press that opens a plug-in window keeps the application busy. The first matching row
// wins.
std::optional<std::chrono::milliseconds> SimDesktop::press_span_locked(ax::Pid pid) const {
  for (const BusySpan& span : faults_.busy) {
    if (span.pid == pid && !span.starts_after) return span.length;
  }
  return std::nullopt;
}

// Calls to this process's own pid behave like calls to a hung application, but only when
// own_process_listed is set. Otherwise workspace_running_applications leaves this process out
// altogether.
bool SimDesktop::is_own_process_locked(ax::Pid pid) const {
  return faults_.own_process_listed && pid == static_cast<ax::Pid>(::getpid());
}

// Decides how long a call takes to reach the application and how it ends. A hung pid waits the
// full timeout and then fails. Otherwise the latency comes from the pid's row; latency beyond the
// timeout is capped and marks the call too slow. Example: latency 800 ms and timeout 500 ms give a
// 500 ms wait and too_slow.
SimDesktop::Crossing SimDesktop::crossing_locked(NodeId id, ax::Pid pid, CallKind kind,
                                                 std::string_view name,
                                                 std::chrono::milliseconds timeout) {
  Crossing c;
  if (faults_.hung.contains(pid) || is_own_process_locked(pid)) {
    c.hung = true;
    c.wait = timeout;
    return c;
  }
  auto latency = faults_.latency.find(pid);
  // The row keyed by pid 0 is the default latency for any application without a row of its own.
  if (latency == faults_.latency.end()) latency = faults_.latency.find(0);
  if (latency != faults_.latency.end() && latency->second > latency->second.zero()) {
    c.wait = latency->second;
    if (c.wait > timeout) {
      c.wait = timeout;
      c.too_slow = true;
    }
  }
  // A matching fault row is used up here even when the call also turns out too slow;
  // application_call checks the fault first, so the fault wins.
  c.fault = matching_fault_locked(id, pid, kind, name, false);
  return c;
}

// The first row in faults_.calls order that matches wins. A zero element or pid and an empty name
// act as wildcards. times 0 means no limit; otherwise a row stops matching after that many uses,
// counted in fault_uses_ by row index. named_only limits the search to rows that name an
// attribute, for per-entry failures inside multiple-attribute reads.
std::optional<CallFault> SimDesktop::matching_fault_locked(NodeId id, ax::Pid pid, CallKind kind,
                                                           std::string_view name,
                                                           bool named_only) {
  for (std::size_t i = 0; i < faults_.calls.size(); ++i) {
    const CallFault& row = faults_.calls[i];
    if ((row.element != 0 && row.element != id) || (row.pid != 0 && row.pid != pid) ||
        row.kind != kind || (named_only && row.name.empty()) ||
        (!row.name.empty() && row.name != name) ||
        (row.times != 0 && fault_uses_[i] >= row.times)) {
      continue;
    }
    // Uses are counted only on a match, so a row with times 2 fails the first two matching calls
    // and then lets later ones through.
    ++fault_uses_[i];
    return row;
  }
  return std::nullopt;
}

// Shared path of every call that goes into an application. It fires due events, checks trust and
// resolves the element. It then applies busy spans, a hung application, latency and injected
// faults, and finally runs model under the lock. model takes (NodeId, Node&) and returns the AX
// code. It may run even when the call reports failure, because a slow application still carries
// out writes and actions.
template <typename Model>
ax::Error SimDesktop::application_call(ax::Ref element, CallKind kind, std::string_view name,
                                       Model model) {
  // Counted before anything can refuse the call, so calls refused for trust or for a bad reference
  // are counted too.
  ++application_calls_;
  if (kind != CallKind::Read) ++application_changes_;
  std::unique_lock lock(mu_);
  fire_due_locked();
  // Without trust, every application call fails the same way, before the element is even looked
  // at.
  if (!trusted_) return ax::kErrorApiDisabled;
  ax::Error error = ax::kSuccess;
  NodeId id = 0;
  Scene::Node* node = element_node_locked(element, &id, &error);
  if (node == nullptr) return error;
  const ax::Pid pid = node->pid;
  const std::chrono::milliseconds timeout = timeout_for_locked(id);
  // A hung application is never treated as busy; it takes the hung path in crossing_locked
  // instead.
  const bool hung = faults_.hung.contains(pid) || is_own_process_locked(pid);
  if (const auto until = hung ? std::nullopt : busy_until_locked(pid)) {
    // Busy: the call is answered when the span ends, unless the caller gives
    // up first. The application still gets to a write (here at once) or an
    // action (when the span ends) it could not answer.
    const auto remaining = *until - clock_.now();
    // Example: busy for 3 s more with a 2 s timeout. The caller waits 2 s and gets
    // kErrorCannotComplete; a write takes effect now, and an action is queued for the 3 s mark.
    if (remaining > timeout) {
      wait_locked(lock, timeout);
      // Looked up again, because a real wait released the lock and the element may have died
      // meanwhile.
      node = element_node_locked(element, &id, &error);
      if (node == nullptr) return error;
      if (kind == CallKind::Write) (void)model(id, *node);
      if (kind == CallKind::Action) delayed_.push_back({*until, id, std::string(name)});
      return ax::kErrorCannotComplete;
    }
    // The span ends within the timeout, so the caller waits it out and the call goes on as usual,
    // still subject to the latency and faults below.
    wait_locked(lock, remaining);
    node = element_node_locked(element, &id, &error);
    if (node == nullptr) return error;
  }
  const Crossing c = crossing_locked(id, pid, kind, name, timeout);
  if (c.wait > c.wait.zero()) {
    wait_locked(lock, c.wait);
    // The element may have gone while the call was under way.
    node = element_node_locked(element, &id, &error);
    if (node == nullptr) return error;
  }
  // A hung call has already spent its whole timeout in the wait above.
  if (c.hung) return ax::kErrorCannotComplete;
  if (c.fault) {
    // A fault row can still let an action happen, either at once or queued to run effect_delay
    // later through fire_due_locked; the caller gets the row's error either way. Reads and writes
    // under a fault never reach the model.
    if (kind == CallKind::Action && c.fault->takes_effect) {
      if (c.fault->effect_delay <= c.fault->effect_delay.zero()) {
        (void)model(id, *node);
      } else {
        delayed_.push_back({clock_.now() + c.fault->effect_delay, id, std::string(name)});
      }
    }
    return c.fault->error;
  }
  if (c.too_slow) {
    // The application gets to a write or an action in the end; the caller
    // has stopped waiting for the answer.
    if (kind != CallKind::Read) (void)model(id, *node);
    return ax::kErrorCannotComplete;
  }
  // A press that would open a plug-in window, in an application with a press span, keeps that
  // application busy for the span. Later calls to it then wait through busy_until_locked.
  if (kind == CallKind::Action && name == ax::action::kPress) {
    const auto span = press_span_locked(pid);
    if (span && scene_.press_opens_window(id)) {
      // The plug-in builds its window inside the press: the application is
      // busy until it is there, and the press answers then (or times out).
      const auto end = clock_.now() + *span;
      press_busy_until_[pid] = end;
      // The window's arrival is pinned to the span's end instead of the device's own open delay.
      const ax::Error pressed = scene_.press(id, clock_.now(), end);
      // Example: span 1500 ms and timeout 1000 ms. The caller waits 1000 ms and gets
      // kErrorCannotComplete, although the press took effect and the window still opens at 1500
      // ms.
      const bool answered = *span <= timeout;
      wait_locked(lock, answered ? Clock::duration(*span) : Clock::duration(timeout));
      return answered ? pressed : ax::kErrorCannotComplete;
    }
  }
  // The ordinary case: no busy span, hung application, fault or slowness stood in the way.
  return model(id, *node);
}

std::chrono::steady_clock::duration SimDesktop::elapsed() const {
  // Unlike now(), this does not fire due events.
  std::lock_guard lock(mu_);
  return clock_.elapsed();
}

// --- reference counting ---

ax::Ref SimDesktop::retain(ax::Ref object) {
  std::lock_guard lock(mu_);
  return refs_.retain(object);
}

void SimDesktop::release(ax::Ref object) {
  std::lock_guard lock(mu_);
  refs_.release(object);
}

// --- value operations ---

ax::TypeId SimDesktop::type_id(ax::Ref object) {
  std::lock_guard lock(mu_);
  const RefTable::Payload* p = refs_.find(object, "type_id");
  // An unknown reference gets type id 0, which matches none of the ids above.
  if (p == nullptr) return 0;
  // Indexed by the payload's variant alternative, so this order has to follow the alternatives of
  // RefTable::Payload.
  static constexpr ax::TypeId kTypes[] = {kElementType, kValueType,   kArrayType,      kStringType,
                                          kNumberType,  kBooleanType, kDictionaryType, kEventType};
  return kTypes[p->index()];
}

// Each of these returns the same id that type_id reports for that kind of object.
ax::TypeId SimDesktop::element_type_id() { return kElementType; }
ax::TypeId SimDesktop::value_type_id() { return kValueType; }
ax::TypeId SimDesktop::array_type_id() { return kArrayType; }
ax::TypeId SimDesktop::string_type_id() { return kStringType; }
ax::TypeId SimDesktop::boolean_type_id() { return kBooleanType; }
ax::TypeId SimDesktop::number_type_id() { return kNumberType; }

ax::Ref SimDesktop::create_point_value_raw(ax::Point p) {
  std::lock_guard lock(mu_);
  // A point value carries an empty size and a size value an empty point; readers check the type
  // tag before using either.
  return refs_.hand_out(RefTable::ValueObj{ax::ValueType::Point, p, {}});
}

ax::Ref SimDesktop::create_size_value_raw(ax::Size s) {
  std::lock_guard lock(mu_);
  return refs_.hand_out(RefTable::ValueObj{ax::ValueType::Size, {}, s});
}

ax::ValueType SimDesktop::value_type(ax::Ref value) {
  std::lock_guard lock(mu_);
  const RefTable::Payload* p = refs_.find(value, "value_type");
  if (p == nullptr) return ax::ValueType::Illegal;
  const auto* v = std::get_if<RefTable::ValueObj>(p);
  // An object that is not a geometry value is reported to refs_ and answers Illegal.
  if (v == nullptr) {
    refs_.fault("value_type on an object that is not a geometry value");
    return ax::ValueType::Illegal;
  }
  return v->type;
}

std::optional<ax::Point> SimDesktop::value_point(ax::Ref value) {
  std::lock_guard lock(mu_);
  return point_arg_locked(value);
}

std::optional<ax::Size> SimDesktop::value_size(ax::Ref value) {
  std::lock_guard lock(mu_);
  return size_arg_locked(value);
}

// Used by value_point and by the attribute writers. A wrong object or the wrong geometry type
// yields nullopt without a call to refs_.fault; the writers turn that into kErrorIllegalArgument.
std::optional<ax::Point> SimDesktop::point_arg_locked(ax::Ref value) {
  const RefTable::Payload* p = refs_.find(value, "point value");
  if (p == nullptr) return std::nullopt;
  const auto* v = std::get_if<RefTable::ValueObj>(p);
  if (v == nullptr || v->type != ax::ValueType::Point) return std::nullopt;
  return v->point;
}

std::optional<ax::Size> SimDesktop::size_arg_locked(ax::Ref value) {
  const RefTable::Payload* p = refs_.find(value, "size value");
  if (p == nullptr) return std::nullopt;
  const auto* v = std::get_if<RefTable::ValueObj>(p);
  if (v == nullptr || v->type != ax::ValueType::Size) return std::nullopt;
  return v->size;
}

// Reports nothing on a wrong object itself. boolean_value adds its own report, and the writers
// answer kErrorIllegalArgument.
std::optional<bool> SimDesktop::bool_arg_locked(ax::Ref value) {
  const RefTable::Payload* p = refs_.find(value, "boolean value");
  if (p == nullptr) return std::nullopt;
  const auto* b = std::get_if<RefTable::BooleanObj>(p);
  if (b == nullptr) return std::nullopt;
  return b->value;
}

std::int64_t SimDesktop::array_count(ax::Ref array) {
  std::lock_guard lock(mu_);
  const RefTable::Payload* p = refs_.find(array, "array_count");
  // An unknown reference counts as empty, so a loop over it does nothing.
  if (p == nullptr) return 0;
  const auto* a = std::get_if<RefTable::ArrayObj>(p);
  if (a == nullptr) {
    refs_.fault("array_count on an object that is not an array");
    return 0;
  }
  return static_cast<std::int64_t>(a->entries.size());
}

ax::Ref SimDesktop::array_value_at(ax::Ref array, std::int64_t index) {
  std::lock_guard lock(mu_);
  return refs_.lend_entry(array, index);
}

ax::Ref SimDesktop::create_string_raw(std::string_view utf8) {
  std::lock_guard lock(mu_);
  // As the string constructor does: invalid UTF-8 yields no string.
  if (!util::is_valid_utf8(utf8)) return nullptr;
  return refs_.hand_out(RefTable::StringObj{std::string(utf8)});
}

std::optional<std::string> SimDesktop::string_to_utf8(ax::Ref string) {
  std::lock_guard lock(mu_);
  const RefTable::Payload* p = refs_.find(string, "string_to_utf8");
  if (p == nullptr) return std::nullopt;
  const auto* s = std::get_if<RefTable::StringObj>(p);
  if (s == nullptr) {
    refs_.fault("string_to_utf8 on an object that is not a string");
    return std::nullopt;
  }
  return s->text;
}

std::optional<std::int64_t> SimDesktop::number_to_int64(ax::Ref number) {
  std::lock_guard lock(mu_);
  const RefTable::Payload* p = refs_.find(number, "number_to_int64");
  if (p == nullptr) return std::nullopt;
  const auto* n = std::get_if<RefTable::NumberObj>(p);
  if (n == nullptr) {
    refs_.fault("number_to_int64 on an object that is not a number");
    return std::nullopt;
  }
  // Integers pass straight through. A double converts only when it is whole and within about
  // ±9.2e18, slightly inside the int64 range, so the cast cannot overflow. For example, 3.0 gives
  // 3, while 3.5 and NaN give nullopt.
  if (const auto* i = std::get_if<std::int64_t>(&n->number)) return *i;
  // A fractional or out-of-range number does not convert exactly.
  const double d = std::get<double>(n->number);
  if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

ax::Ref SimDesktop::boolean_true() { return refs_.boolean_ref(true); }
ax::Ref SimDesktop::boolean_false() { return refs_.boolean_ref(false); }

bool SimDesktop::boolean_value(ax::Ref boolean) {
  std::lock_guard lock(mu_);
  const auto value = bool_arg_locked(boolean);
  // A non-boolean is reported and reads as false.
  if (!value) refs_.fault("boolean_value on an object that is not a boolean");
  return value.value_or(false);
}

ax::Ref SimDesktop::create_dictionary_raw(ax::Ref key, ax::Ref value) {
  std::lock_guard lock(mu_);
  return refs_.hand_out_dictionary(key, value);
}

// --- events, trust, workspace ---

ax::Ref SimDesktop::create_mouse_event_raw(ax::MouseEventType type, ax::Point at,
                                           ax::MouseButton /*button*/) {
  std::lock_guard lock(mu_);
  // While mouse events are switched off, creating one yields a null reference.
  if (mouse_events_unavailable_) return nullptr;
  return refs_.hand_out(RefTable::EventObj{type, at});
}

void SimDesktop::post_event(ax::Ref event) {
  // Counted as a change to applications even if the event then turns out not to be valid.
  ++application_changes_;
  std::lock_guard lock(mu_);
  fire_due_locked();
  const RefTable::Payload* p = refs_.find(event, "post_event");
  if (p == nullptr) return;
  const auto* e = std::get_if<RefTable::EventObj>(p);
  if (e == nullptr) {
    refs_.fault("post_event on an object that is not an event");
    return;
  }
  // A posted event is only recorded with its time since the start. It does not reach the scene, so
  // a posted click presses nothing.
  posted_.push_back(PostedEvent{e->type, e->at, clock_.elapsed()});
}

bool SimDesktop::is_process_trusted() {
  std::lock_guard lock(mu_);
  fire_due_locked();
  // Each check is counted and reflects any delayed grant of trust that has fallen due.
  ++trust_checks_;
  return trusted_;
}

bool SimDesktop::is_process_trusted_with_options(ax::Ref options) {
  std::lock_guard lock(mu_);
  fire_due_locked();
  // Every prompt request is counted, even with bad options. The answer is the same trust flag,
  // which a prompt never changes here.
  ++prompt_requests_;
  const RefTable::Payload* p = refs_.find(options, "trust prompt options");
  // Only an object that is found and is not a dictionary gets reported here.
  if (p != nullptr && !std::holds_alternative<RefTable::DictionaryObj>(*p)) {
    refs_.fault("trust prompt options are not a dictionary");
  }
  return trusted_;
}

std::optional<std::vector<std::optional<ax::WorkspaceApplication>>>
SimDesktop::workspace_running_applications() {
  std::lock_guard lock(mu_);
  fire_due_locked();
  if (workspace_unavailable_) return std::nullopt;
  std::vector<std::optional<ax::WorkspaceApplication>> out;
  const auto own = static_cast<ax::Pid>(::getpid());
  for (const Scene::Application& app : scene_.applications()) {
    // An entry without a node is a null workspace entry. It appears as nullopt and keeps its place
    // in workspace order.
    if (app.node == 0) {
      out.emplace_back(std::nullopt);
      continue;
    }
    // This process stays out of the list unless the faults ask for it; in that case calls to it
    // hang (see is_own_process_locked).
    if (app.spec.pid == own && !faults_.own_process_listed) continue;
    out.emplace_back(ax::WorkspaceApplication{app.spec.name, app.spec.bundle_id, app.spec.pid,
                                              app.spec.activation_policy, app.spec.active});
  }
  return out;
}

// --- elements ---

Scene::Node* SimDesktop::element_node_locked(ax::Ref ref, NodeId* id, ax::Error* error) {
  // An unknown reference and a reference to a non-element both give kErrorIllegalArgument. An
  // element whose node has died gives kErrorInvalidElement. id is written only on success.
  const RefTable::Payload* p = refs_.find(ref, "element operation");
  const auto* e = p == nullptr ? nullptr : std::get_if<RefTable::ElementObj>(p);
  if (e == nullptr) {
    *error = ax::kErrorIllegalArgument;
    return nullptr;
  }
  Scene::Node& node = scene_.node(e->node);
  if (!node.alive) {
    *error = ax::kErrorInvalidElement;
    return nullptr;
  }
  *id = e->node;
  return &node;
}

// Turns a control value into the object handed back: a number for an integer or a double, a
// string, an empty point value for an opaque value, or a boolean. monostate gives null, so callers
// check for it first.
ax::Ref SimDesktop::make_value_locked(const ControlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    return refs_.hand_out(RefTable::NumberObj{*i});
  }
  if (const auto* d = std::get_if<double>(&value)) return refs_.hand_out(RefTable::NumberObj{*d});
  if (const auto* s = std::get_if<std::string>(&value)) {
    return refs_.hand_out(RefTable::StringObj{*s});
  }
  if (std::holds_alternative<OpaqueValue>(value)) {
    return refs_.hand_out(RefTable::ValueObj{ax::ValueType::Point, {}, {}});
  }
  if (const auto* b = std::get_if<bool>(&value)) return refs_.hand_out_boolean(*b);
  return nullptr;
}

// Application references skip application_call, so no trust check, latency or fault applies. Only
// a missing application, or one marked element_unavailable, yields null.
ax::Ref SimDesktop::create_application_raw(ax::Pid pid) {
  std::lock_guard lock(mu_);
  fire_due_locked();
  const Scene::Application* app = scene_.app_of(pid);
  if (app == nullptr || app->element_unavailable) return nullptr;
  return refs_.hand_out_element(app->node);
}

ax::Error SimDesktop::copy_application_attribute_locked(Scene::Node& node,
                                                        std::string_view attribute,
                                                        ax::Ref* value) {
  Scene::Application& app = *scene_.app_of(node.pid);
  // Windows and children both read as the listed windows, so each such read counts as one poll
  // against hidden_for_polls.
  if (attribute == ax::attr::kWindows || attribute == ax::attr::kChildren) {
    *value = refs_.hand_out_element_array(scene_.listed_windows(app));
    return ax::kSuccess;
  }
  NodeId element = 0;
  if (attribute == ax::attr::kFocusedWindow) {
    element = scene_.focused_window(app);
  } else if (attribute == ax::attr::kMainWindow) {
    element = scene_.main_window(app);
  } else if (attribute == ax::attr::kFocusedUIElement) {
    element = app.focused_element;
  } else if (attribute == ax::attr::kFrontmost) {
    *value = refs_.hand_out_boolean(app.spec.active);
    return ax::kSuccess;
  } else if (attribute == ax::attr::kHidden) {
    *value = refs_.hand_out_boolean(app.hidden);
    return ax::kSuccess;
  } else {
    return ax::kErrorAttributeUnsupported;
  }
  // A missing or closed window or element answers kErrorNoValue rather than a reference to a dead
  // node.
  if (element == 0 || !scene_.node(element).alive) return ax::kErrorNoValue;
  *value = refs_.hand_out_element(element);
  return ax::kSuccess;
}

ax::Error SimDesktop::copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                               ax::Ref* value) {
  *value = nullptr;
  // Reads run entirely inside application_call, so trust, busy spans, latency and faults apply
  // before the attribute is looked up.
  return application_call(element, CallKind::Read, attribute, [&](NodeId id, Scene::Node& n) {
    return copy_attribute_locked(id, n, attribute, value);
  });
}

ax::Error SimDesktop::copy_multiple_attribute_values_raw(
    ax::Ref element, std::span<const std::string_view> attributes, ax::Error* errors,
    ax::Ref* values) {
  // One crossing; a row naming one attribute answers for that entry alone,
  // as a real application reports a failed attribute inside the answer.
  return application_call(element, CallKind::Read, kMultipleAttributesCall,
                          [&](NodeId id, Scene::Node& node) {
                            for (std::size_t i = 0; i < attributes.size(); ++i) {
                              values[i] = nullptr;
                              // A row naming this attribute fails only this entry, and the call as
                              // a whole still succeeds. A row for the whole call, keyed by
                              // kMultipleAttributesCall, was already checked by application_call.
                              if (const auto row = matching_fault_locked(
                                      id, node.pid, CallKind::Read, attributes[i], true)) {
                                errors[i] = row->error;
                              } else {
                                errors[i] = copy_attribute_locked(id, node, attributes[i], &values[i]);
                              }
                            }
                            return ax::kSuccess;
                          });
}

ax::Error SimDesktop::copy_element_at_position_raw(ax::Ref application, ax::Point at,
                                                   ax::Ref* element) {
  *element = nullptr;
  return application_call(application, CallKind::Read, kElementAtPositionCall,
                          [&](NodeId, Scene::Node& node) {
                            // Only an application element can be hit-tested. The hit test covers
                            // every application's windows, not just this one's (see
                            // Scene::element_at).
                            if (node.kind != Scene::NodeKind::Application) {
                              return ax::kErrorIllegalArgument;
                            }
                            const NodeId hit = scene_.element_at(at);
                            if (hit == 0) return ax::kErrorNoValue;
                            *element = refs_.hand_out_element(hit);
                            return ax::kSuccess;
                          });
}

// Role, subrole and title are answered for every kind of node. An application then takes its own
// branch. Windows and controls share children, parent, position and size; windows add minimized,
// main and close button, while controls add description, help, identifier and value.
ax::Error SimDesktop::copy_attribute_locked(NodeId id, Scene::Node& n, std::string_view attribute,
                                            ax::Ref* value) {
  Scene::Node* node = &n;

  auto text = [&](const std::optional<std::string>& s) -> ax::Error {
    if (!s) return ax::kErrorNoValue;
    *value = make_value_locked(*s);
    return ax::kSuccess;
  };
  auto element_ref = [&](NodeId target) -> ax::Error {
    if (target == 0 || !scene_.node(target).alive) return ax::kErrorNoValue;
    *value = refs_.hand_out_element(target);
    return ax::kSuccess;
  };

  if (attribute == ax::attr::kRole) return text(node->role);
  if (attribute == ax::attr::kSubrole) return text(node->subrole);
  if (attribute == ax::attr::kTitle) return text(node->title);
  // Applications stop here, so they never answer parent, position or size.
  if (node->kind == Scene::NodeKind::Application) {
    return copy_application_attribute_locked(*node, attribute, value);
  }
  if (attribute == ax::attr::kChildren) {
    *value = refs_.hand_out_element_array(scene_.alive_children(id));
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kParent) return element_ref(node->parent);
  // geometry_unreadable fails position and size reads alike, even for a node with no geometry.
  if (node->quirks.geometry_unreadable &&
      (attribute == ax::attr::kPosition || attribute == ax::attr::kSize)) {
    return ax::kErrorCannotComplete;
  }
  if (attribute == ax::attr::kPosition) {
    if (!node->position) return ax::kErrorNoValue;
    ax::Point p = *node->position;
    // The offset applies to reads only, since written positions are stored as given. A window with
    // offset (10, 0) moved to (100, 50) reads back (110, 50).
    p.x += node->quirks.position_offset.x;
    p.y += node->quirks.position_offset.y;
    *value = refs_.hand_out(RefTable::ValueObj{ax::ValueType::Point, p, {}});
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kSize) {
    if (!node->size) return ax::kErrorNoValue;
    *value = refs_.hand_out(RefTable::ValueObj{ax::ValueType::Size, {}, *node->size});
    return ax::kSuccess;
  }
  if (node->kind == Scene::NodeKind::Window) {
    if (attribute == ax::attr::kMinimized) {
      if (node->quirks.minimized_unreadable) return ax::kErrorCannotComplete;
      *value = refs_.hand_out_boolean(node->minimized || node->restoring_until.has_value());
      return ax::kSuccess;
    }
    if (attribute == ax::attr::kMain) {
      *value = refs_.hand_out_boolean(node->main);
      return ax::kSuccess;
    }
    if (attribute == ax::attr::kCloseButton) return element_ref(node->close_button);
    // Windows answer no description, help, identifier or value.
    return ax::kErrorAttributeUnsupported;
  }
  if (attribute == ax::attr::kDescription) return text(node->description);
  if (attribute == ax::attr::kHelp) return text(node->help);
  if (attribute == ax::attr::kIdentifier) return text(node->identifier);
  if (attribute == ax::attr::kValue) {
    // A control without a value answers kErrorNoValue.
    if (std::holds_alternative<std::monostate>(node->value)) return ax::kErrorNoValue;
    *value = make_value_locked(node->value);
    return ax::kSuccess;
  }
  return ax::kErrorAttributeUnsupported;
}

ax::Error SimDesktop::set_window_attribute_locked(NodeId id, Scene::Node& node,
                                                  std::string_view attribute, ax::Ref value) {
  if (attribute == ax::attr::kPosition) {
    // The write is counted before its argument is checked, so refused and malformed writes show up
    // in WindowState as well.
    ++node.position_writes;
    const auto p = point_arg_locked(value);
    if (!p) return ax::kErrorIllegalArgument;
    // The quirk's refusal comes before the minimized check, so a refusing window answers its own
    // code even while minimized.
    if (node.quirks.refuse_position) return *node.quirks.refuse_position;
    // A minimized window cannot be moved: it has to be restored first.
    if (node.minimized) return ax::kErrorCannotComplete;
    scene_.move_window(id, *p);
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kSize) {
    // Counted before checking, as for position.
    ++node.size_writes;
    const auto s = size_arg_locked(value);
    if (!s) return ax::kErrorIllegalArgument;
    if (node.quirks.refuse_size) return *node.quirks.refuse_size;
    if (node.minimized) return ax::kErrorCannotComplete;
    node.size = *s;
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kMinimized) {
    const auto b = bool_arg_locked(value);
    if (!b) return ax::kErrorIllegalArgument;
    if (node.quirks.refuse_minimized) return *node.quirks.refuse_minimized;
    // Un-minimizing a window that has a restore delay records where it will land. Example:
    // deminiaturize_time 400 ms and a window at (0,0). A move to (50,50) 100 ms later succeeds,
    // because minimized is already false, yet at 400 ms the window goes back to (0,0).
    if (node.minimized && !*b && node.quirks.deminiaturize_time.count() > 0) {
      node.restoring_until = clock_.now() + node.quirks.deminiaturize_time;
      node.restoring_position = node.position.value_or(ax::Point{});
      node.restoring_size = node.size.value_or(ax::Size{});
    }
    node.minimized = *b;
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kMain) {
    const auto b = bool_arg_locked(value);
    if (!b) return ax::kErrorIllegalArgument;
    // The scene decides how the other windows' main flags change.
    scene_.set_main(id, *b);
    return ax::kSuccess;
  }
  return ax::kErrorAttributeUnsupported;
}

ax::Error SimDesktop::set_attribute_value(ax::Ref element, std::string_view attribute,
                                          ax::Ref value) {
  // Applications accept only frontmost and hidden, both as booleans. Windows take the window
  // writes, and controls accept no writes at all.
  return application_call(element, CallKind::Write, attribute, [&](NodeId id, Scene::Node& node) {
    if (node.kind == Scene::NodeKind::Application) {
      if (attribute != ax::attr::kFrontmost && attribute != ax::attr::kHidden) {
        return ax::kErrorAttributeUnsupported;
      }
      const auto b = bool_arg_locked(value);
      if (!b) return ax::kErrorIllegalArgument;
      if (attribute == ax::attr::kHidden) {
        // Hiding sets only the application's hidden flag here.
        scene_.app_of(node.pid)->hidden = *b;
      } else {
        scene_.set_active(node.pid, *b);
      }
      return ax::kSuccess;
    }
    if (node.kind != Scene::NodeKind::Window) return ax::kErrorAttributeUnsupported;
    return set_window_attribute_locked(id, node, attribute, value);
  });
}

ax::Error SimDesktop::perform_action(ax::Ref element, std::string_view action) {
  // Actions go through application_call, which may instead queue them, or answer a window-opening
  // press itself.
  return application_call(element, CallKind::Action, action, [&](NodeId id, Scene::Node& node) {
    return perform_locked(id, node, action, clock_.now());
  });
}

// Shared by immediate actions and by late ones from fire_due_locked. A late action passes its due
// time, so a delayed press schedules its plug-in window from when it was due, not from when it
// ran.
ax::Error SimDesktop::perform_locked(NodeId id, Scene::Node& node, std::string_view action,
                                     Clock::time_point at) {
  // Raise applies only to windows and press only to controls. Any other pairing, including an
  // action name the model does not know, answers kErrorActionUnsupported.
  if (action == ax::action::kRaise && node.kind == Scene::NodeKind::Window) {
    scene_.raise_window(id);
    return ax::kSuccess;
  }
  if (action == ax::action::kPress && node.kind == Scene::NodeKind::Control) {
    return scene_.press(id, at);
  }
  return ax::kErrorActionUnsupported;
}

}  // namespace tessaframe::platform::sim
