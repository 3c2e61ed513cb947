// The ax::Api adapter of the simulated desktop: each call finds its objects in
// the reference table, asks or changes the scene, and hands results back as
// new references. Set-up and inspection are in sim_desktop_setup.cpp.
#include "platform/sim/sim_desktop.hpp"

#include <cmath>
#include <string>
#include <thread>

namespace tessaframe::platform::sim {

namespace {

constexpr ax::TypeId kElementType = 1;
constexpr ax::TypeId kValueType = 2;
constexpr ax::TypeId kArrayType = 3;
constexpr ax::TypeId kStringType = 4;
constexpr ax::TypeId kBooleanType = 5;
constexpr ax::TypeId kNumberType = 6;
constexpr ax::TypeId kDictionaryType = 7;
constexpr ax::TypeId kEventType = 8;

// Mirrors the string constructor: invalid UTF-8 yields no string.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

SimDesktop::SimDesktop(ClockMode clock) : clock_(clock) {}

SimDesktop::~SimDesktop() = default;

// --- clock ---

void SimDesktop::fire_due_locked() { scene_.fire_due(clock_.now()); }

SimDesktop::Clock::time_point SimDesktop::now() {
  std::lock_guard lock(mu_);
  fire_due_locked();
  return clock_.now();
}

void SimDesktop::sleep_for(Clock::duration duration) {
  if (duration < Clock::duration::zero()) duration = Clock::duration::zero();
  if (clock_.mode() == ClockMode::Real) std::this_thread::sleep_for(duration);
  std::lock_guard lock(mu_);
  clock_.advance(duration);
  fire_due_locked();
}

void SimDesktop::cross_to_application() {
  ++application_calls_;
  std::chrono::microseconds latency{0};
  {
    std::lock_guard lock(mu_);
    latency = application_call_latency_;
    if (latency <= latency.zero()) return;
    clock_.advance(latency);
  }
  if (clock_.mode() == ClockMode::Real) std::this_thread::sleep_for(latency);
}

std::chrono::steady_clock::duration SimDesktop::elapsed() const {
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
  if (p == nullptr) return 0;
  static constexpr ax::TypeId kTypes[] = {kElementType, kValueType,   kArrayType,      kStringType,
                                          kNumberType,  kBooleanType, kDictionaryType, kEventType};
  return kTypes[p->index()];
}

ax::TypeId SimDesktop::element_type_id() { return kElementType; }
ax::TypeId SimDesktop::value_type_id() { return kValueType; }
ax::TypeId SimDesktop::array_type_id() { return kArrayType; }
ax::TypeId SimDesktop::string_type_id() { return kStringType; }
ax::TypeId SimDesktop::boolean_type_id() { return kBooleanType; }
ax::TypeId SimDesktop::number_type_id() { return kNumberType; }

ax::Ref SimDesktop::create_point_value_raw(ax::Point p) {
  std::lock_guard lock(mu_);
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
  if (!valid_utf8(utf8)) return nullptr;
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
  if (mouse_events_unavailable_) return nullptr;
  return refs_.hand_out(RefTable::EventObj{type, at});
}

void SimDesktop::post_event(ax::Ref event) {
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
  posted_.push_back(PostedEvent{e->type, e->at, clock_.elapsed()});
}

bool SimDesktop::is_process_trusted() {
  std::lock_guard lock(mu_);
  ++trust_checks_;
  return trusted_;
}

bool SimDesktop::is_process_trusted_with_options(ax::Ref options) {
  std::lock_guard lock(mu_);
  ++prompt_requests_;
  const RefTable::Payload* p = refs_.find(options, "trust prompt options");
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
  for (const Scene::Application& app : scene_.applications()) {
    if (app.node == 0) {
      out.emplace_back(std::nullopt);
      continue;
    }
    out.emplace_back(ax::WorkspaceApplication{app.spec.name, app.spec.bundle_id, app.spec.pid,
                                              app.spec.activation_policy, app.spec.active});
  }
  return out;
}

// --- elements ---

Scene::Node* SimDesktop::element_node_locked(ax::Ref ref, NodeId* id, ax::Error* error) {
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
  return nullptr;
}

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
  if (attribute == ax::attr::kWindows || attribute == ax::attr::kChildren) {
    *value = refs_.hand_out_element_array(scene_.listed_windows(app));
    return ax::kSuccess;
  }
  NodeId element = 0;
  if (attribute == ax::attr::kFocusedWindow) {
    element = scene_.focused_window(app);
  } else if (attribute == ax::attr::kFocusedUIElement) {
    element = app.focused_element;
  } else if (attribute == ax::attr::kFrontmost) {
    *value = refs_.hand_out_boolean(app.spec.active);
    return ax::kSuccess;
  } else {
    return ax::kErrorAttributeUnsupported;
  }
  if (element == 0 || !scene_.node(element).alive) return ax::kErrorNoValue;
  *value = refs_.hand_out_element(element);
  return ax::kSuccess;
}

ax::Error SimDesktop::copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                               ax::Ref* value) {
  cross_to_application();
  std::lock_guard lock(mu_);
  fire_due_locked();
  *value = nullptr;
  if (!trusted_) return ax::kErrorApiDisabled;
  ax::Error error = ax::kSuccess;
  NodeId id = 0;
  Scene::Node* node = element_node_locked(element, &id, &error);
  if (node == nullptr) return error;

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
  if (node->kind == Scene::NodeKind::Application) {
    return copy_application_attribute_locked(*node, attribute, value);
  }
  if (attribute == ax::attr::kChildren) {
    *value = refs_.hand_out_element_array(scene_.alive_children(id));
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kParent) return element_ref(node->parent);
  if (node->quirks.geometry_unreadable &&
      (attribute == ax::attr::kPosition || attribute == ax::attr::kSize)) {
    return ax::kErrorCannotComplete;
  }
  if (attribute == ax::attr::kPosition) {
    if (!node->position) return ax::kErrorNoValue;
    ax::Point p = *node->position;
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
      *value = refs_.hand_out_boolean(node->minimized);
      return ax::kSuccess;
    }
    if (attribute == ax::attr::kMain) {
      *value = refs_.hand_out_boolean(node->main);
      return ax::kSuccess;
    }
    if (attribute == ax::attr::kCloseButton) return element_ref(node->close_button);
    return ax::kErrorAttributeUnsupported;
  }
  if (attribute == ax::attr::kDescription) return text(node->description);
  if (attribute == ax::attr::kHelp) return text(node->help);
  if (attribute == ax::attr::kValue) {
    if (std::holds_alternative<std::monostate>(node->value)) return ax::kErrorNoValue;
    *value = make_value_locked(node->value);
    return ax::kSuccess;
  }
  return ax::kErrorAttributeUnsupported;
}

ax::Error SimDesktop::set_window_attribute_locked(NodeId id, Scene::Node& node,
                                                  std::string_view attribute, ax::Ref value) {
  if (attribute == ax::attr::kPosition) {
    ++node.position_writes;
    const auto p = point_arg_locked(value);
    if (!p) return ax::kErrorIllegalArgument;
    if (node.quirks.refuse_position) return *node.quirks.refuse_position;
    // A minimized window cannot be moved: it has to be restored first.
    if (node.minimized) return ax::kErrorCannotComplete;
    scene_.move_window(id, *p);
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kSize) {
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
    node.minimized = *b;
    return ax::kSuccess;
  }
  if (attribute == ax::attr::kMain) {
    const auto b = bool_arg_locked(value);
    if (!b) return ax::kErrorIllegalArgument;
    scene_.set_main(id, *b);
    return ax::kSuccess;
  }
  return ax::kErrorAttributeUnsupported;
}

ax::Error SimDesktop::set_attribute_value(ax::Ref element, std::string_view attribute,
                                          ax::Ref value) {
  ++application_changes_;
  cross_to_application();
  std::lock_guard lock(mu_);
  fire_due_locked();
  if (!trusted_) return ax::kErrorApiDisabled;
  ax::Error error = ax::kSuccess;
  NodeId id = 0;
  Scene::Node* node = element_node_locked(element, &id, &error);
  if (node == nullptr) return error;
  if (node->kind == Scene::NodeKind::Application) {
    if (attribute != ax::attr::kFrontmost) return ax::kErrorAttributeUnsupported;
    const auto b = bool_arg_locked(value);
    if (!b) return ax::kErrorIllegalArgument;
    scene_.set_active(node->pid, *b);
    return ax::kSuccess;
  }
  if (node->kind != Scene::NodeKind::Window) return ax::kErrorAttributeUnsupported;
  return set_window_attribute_locked(id, *node, attribute, value);
}

ax::Error SimDesktop::perform_action(ax::Ref element, std::string_view action) {
  ++application_changes_;
  cross_to_application();
  std::lock_guard lock(mu_);
  fire_due_locked();
  if (!trusted_) return ax::kErrorApiDisabled;
  ax::Error error = ax::kSuccess;
  NodeId id = 0;
  Scene::Node* node = element_node_locked(element, &id, &error);
  if (node == nullptr) return error;
  if (action == ax::action::kRaise && node->kind == Scene::NodeKind::Window) {
    scene_.raise_window(id);
    return ax::kSuccess;
  }
  if (action == ax::action::kPress && node->kind == Scene::NodeKind::Control) {
    return scene_.press(id, clock_.now());
  }
  return ax::kErrorActionUnsupported;
}

}  // namespace tessaframe::platform::sim
