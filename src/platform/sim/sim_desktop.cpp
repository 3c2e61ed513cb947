// Objects, reference accounting, the clock and the value operations of the
// simulated desktop. The element tree and its attributes live in
// sim_elements.cpp, model building and inspection in sim_model.cpp.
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

std::uint64_t id_of(ax::Ref ref) { return reinterpret_cast<std::uintptr_t>(ref); }

ax::Ref ref_of(std::uint64_t id) {
  return reinterpret_cast<ax::Ref>(static_cast<std::uintptr_t>(id));
}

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

SimDesktop::SimDesktop(ClockMode clock) : clock_mode_(clock), start_(Clock::now()) {
  true_id_ = new_object_locked(BooleanObj{true}, true);
  false_id_ = new_object_locked(BooleanObj{false}, true);
}

SimDesktop::~SimDesktop() = default;

// --- clock ---

SimDesktop::Clock::time_point SimDesktop::now_locked() const {
  return clock_mode_ == ClockMode::Real ? Clock::now() : start_ + virtual_elapsed_;
}

SimDesktop::Clock::time_point SimDesktop::now() {
  std::lock_guard lock(mu_);
  fire_due_locked();
  return now_locked();
}

void SimDesktop::sleep_for(Clock::duration duration) {
  if (duration < Clock::duration::zero()) duration = Clock::duration::zero();
  if (clock_mode_ == ClockMode::Real) {
    std::this_thread::sleep_for(duration);
    std::lock_guard lock(mu_);
    fire_due_locked();
    return;
  }
  std::lock_guard lock(mu_);
  virtual_elapsed_ += duration;
  fire_due_locked();
}

std::chrono::steady_clock::duration SimDesktop::elapsed() const {
  std::lock_guard lock(mu_);
  return now_locked() - start_;
}

void SimDesktop::fire_due_locked() {
  const auto now = now_locked();
  while (!pending_.empty() && pending_.top().due <= now) {
    const Pending event = pending_.top();
    pending_.pop();
    Device& device = devices_[event.device];
    const Node& wrench = nodes_.at(device.wrench);
    const auto* value = std::get_if<std::int64_t>(&wrench.value);
    const bool wrench_on = value != nullptr && *value != 0;
    // The wrench may have been pressed again meanwhile: its state at firing
    // time decides.
    if (event.open && wrench_on && device.window == 0) {
      open_plugin_window_locked(event.device);
    } else if (!event.open && !wrench_on && device.window != 0) {
      close_window_locked(device.window);
    }
  }
}

// --- objects and accounting ---

SimDesktop::ObjectId SimDesktop::new_object_locked(Payload payload, bool persistent) {
  const ObjectId id = next_id_++;
  objects_.emplace(id, Object{std::move(payload), 0, 0, persistent});
  return id;
}

ax::Ref SimDesktop::hand_out_locked(ObjectId id) {
  ++objects_.at(id).external;
  return ref_of(id);
}

ax::Ref SimDesktop::lend_locked(ObjectId id) const { return ref_of(id); }

void SimDesktop::fault_locked(std::string text) { faults_.push_back(std::move(text)); }

SimDesktop::Object* SimDesktop::find_locked(ax::Ref ref, std::string_view what) {
  auto it = objects_.find(id_of(ref));
  if (it == objects_.end()) {
    fault_locked(std::string(what) + " on an unknown or released reference (id " +
                 std::to_string(id_of(ref)) + ")");
    return nullptr;
  }
  return &it->second;
}

void SimDesktop::drop_internal_locked(ObjectId id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  --it->second.internal;
  destroy_if_unused_locked(id);
}

void SimDesktop::destroy_if_unused_locked(ObjectId id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  Object& object = it->second;
  if (object.persistent || object.external > 0 || object.internal > 0) return;
  Payload payload = std::move(object.payload);
  objects_.erase(it);
  if (auto* array = std::get_if<ArrayObj>(&payload)) {
    for (ObjectId entry : array->entries) drop_internal_locked(entry);
  } else if (auto* dict = std::get_if<DictionaryObj>(&payload)) {
    drop_internal_locked(dict->key);
    drop_internal_locked(dict->value);
  }
}

ax::Ref SimDesktop::retain(ax::Ref object) {
  std::lock_guard lock(mu_);
  Object* o = find_locked(object, "retain");
  if (o == nullptr) return object;
  ++o->external;
  return object;
}

void SimDesktop::release(ax::Ref object) {
  std::lock_guard lock(mu_);
  auto it = objects_.find(id_of(object));
  if (it == objects_.end() || it->second.external <= 0) {
    fault_locked("release of a reference that is not held (id " + std::to_string(id_of(object)) +
                 ")");
    return;
  }
  --it->second.external;
  destroy_if_unused_locked(it->first);
}

std::size_t SimDesktop::outstanding_references() const {
  std::lock_guard lock(mu_);
  std::size_t total = 0;
  for (const auto& [id, object] : objects_) {
    if (object.external > 0) total += static_cast<std::size_t>(object.external);
  }
  return total;
}

std::string SimDesktop::describe_outstanding() const {
  static constexpr const char* kNames[] = {"element", "value",   "array",      "string",
                                           "number",  "boolean", "dictionary", "event"};
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& [id, object] : objects_) {
    if (object.external <= 0) continue;
    out += kNames[object.payload.index()];
    out += " id " + std::to_string(id) + " x" + std::to_string(object.external);
    if (const auto* e = std::get_if<ElementObj>(&object.payload)) {
      const Node& node = nodes_.at(e->node);
      out += " (" + node.role + (node.title ? " \"" + *node.title + "\"" : std::string()) + ")";
    }
    out += "\n";
  }
  return out;
}

std::vector<std::string> SimDesktop::reference_faults() const {
  std::lock_guard lock(mu_);
  return faults_;
}

// --- value operations ---

ax::TypeId SimDesktop::type_id(ax::Ref object) {
  std::lock_guard lock(mu_);
  const Object* o = find_locked(object, "type_id");
  if (o == nullptr) return 0;
  return std::visit(
      [](const auto& p) -> ax::TypeId {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, ElementObj>) return kElementType;
        if constexpr (std::is_same_v<T, ValueObj>) return kValueType;
        if constexpr (std::is_same_v<T, ArrayObj>) return kArrayType;
        if constexpr (std::is_same_v<T, StringObj>) return kStringType;
        if constexpr (std::is_same_v<T, NumberObj>) return kNumberType;
        if constexpr (std::is_same_v<T, BooleanObj>) return kBooleanType;
        if constexpr (std::is_same_v<T, DictionaryObj>) return kDictionaryType;
        return kEventType;
      },
      o->payload);
}

ax::TypeId SimDesktop::element_type_id() { return kElementType; }
ax::TypeId SimDesktop::value_type_id() { return kValueType; }
ax::TypeId SimDesktop::array_type_id() { return kArrayType; }
ax::TypeId SimDesktop::string_type_id() { return kStringType; }
ax::TypeId SimDesktop::boolean_type_id() { return kBooleanType; }
ax::TypeId SimDesktop::number_type_id() { return kNumberType; }

ax::Ref SimDesktop::create_point_value_raw(ax::Point p) {
  std::lock_guard lock(mu_);
  return hand_out_locked(new_object_locked(ValueObj{ax::ValueType::Point, p, {}}, false));
}

ax::Ref SimDesktop::create_size_value_raw(ax::Size s) {
  std::lock_guard lock(mu_);
  return hand_out_locked(new_object_locked(ValueObj{ax::ValueType::Size, {}, s}, false));
}

ax::ValueType SimDesktop::value_type(ax::Ref value) {
  std::lock_guard lock(mu_);
  const Object* o = find_locked(value, "value_type");
  if (o == nullptr) return ax::ValueType::Illegal;
  const auto* v = std::get_if<ValueObj>(&o->payload);
  if (v == nullptr) {
    fault_locked("value_type on an object that is not a geometry value");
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
  const Object* o = find_locked(value, "point value");
  if (o == nullptr) return std::nullopt;
  const auto* v = std::get_if<ValueObj>(&o->payload);
  if (v == nullptr || v->type != ax::ValueType::Point) return std::nullopt;
  return v->point;
}

std::optional<ax::Size> SimDesktop::size_arg_locked(ax::Ref value) {
  const Object* o = find_locked(value, "size value");
  if (o == nullptr) return std::nullopt;
  const auto* v = std::get_if<ValueObj>(&o->payload);
  if (v == nullptr || v->type != ax::ValueType::Size) return std::nullopt;
  return v->size;
}

std::optional<bool> SimDesktop::bool_arg_locked(ax::Ref value) {
  const Object* o = find_locked(value, "boolean value");
  if (o == nullptr) return std::nullopt;
  const auto* b = std::get_if<BooleanObj>(&o->payload);
  if (b == nullptr) return std::nullopt;
  return b->value;
}

std::int64_t SimDesktop::array_count(ax::Ref array) {
  std::lock_guard lock(mu_);
  const Object* o = find_locked(array, "array_count");
  if (o == nullptr) return 0;
  const auto* a = std::get_if<ArrayObj>(&o->payload);
  if (a == nullptr) {
    fault_locked("array_count on an object that is not an array");
    return 0;
  }
  return static_cast<std::int64_t>(a->entries.size());
}

ax::Ref SimDesktop::array_value_at(ax::Ref array, std::int64_t index) {
  std::lock_guard lock(mu_);
  const Object* o = find_locked(array, "array_value_at");
  if (o == nullptr) return nullptr;
  const auto* a = std::get_if<ArrayObj>(&o->payload);
  if (a == nullptr || index < 0 || static_cast<std::size_t>(index) >= a->entries.size()) {
    fault_locked("array_value_at outside an array");
    return nullptr;
  }
  return lend_locked(a->entries[static_cast<std::size_t>(index)]);
}

ax::Ref SimDesktop::create_string_raw(std::string_view utf8) {
  std::lock_guard lock(mu_);
  if (!valid_utf8(utf8)) return nullptr;
  return hand_out_locked(new_object_locked(StringObj{std::string(utf8)}, false));
}

std::optional<std::string> SimDesktop::string_to_utf8(ax::Ref string) {
  std::lock_guard lock(mu_);
  const Object* o = find_locked(string, "string_to_utf8");
  if (o == nullptr) return std::nullopt;
  const auto* s = std::get_if<StringObj>(&o->payload);
  if (s == nullptr) {
    fault_locked("string_to_utf8 on an object that is not a string");
    return std::nullopt;
  }
  return s->text;
}

std::optional<std::int64_t> SimDesktop::number_to_int64(ax::Ref number) {
  std::lock_guard lock(mu_);
  const Object* o = find_locked(number, "number_to_int64");
  if (o == nullptr) return std::nullopt;
  const auto* n = std::get_if<NumberObj>(&o->payload);
  if (n == nullptr) {
    fault_locked("number_to_int64 on an object that is not a number");
    return std::nullopt;
  }
  if (const auto* i = std::get_if<std::int64_t>(&n->number)) return *i;
  // A fractional or out-of-range number does not convert exactly.
  const double d = std::get<double>(n->number);
  if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

ax::Ref SimDesktop::boolean_true() { return ref_of(true_id_); }
ax::Ref SimDesktop::boolean_false() { return ref_of(false_id_); }

bool SimDesktop::boolean_value(ax::Ref boolean) {
  std::lock_guard lock(mu_);
  const auto value = bool_arg_locked(boolean);
  if (!value) fault_locked("boolean_value on an object that is not a boolean");
  return value.value_or(false);
}

ax::Ref SimDesktop::create_dictionary_raw(ax::Ref key, ax::Ref value) {
  std::lock_guard lock(mu_);
  Object* k = find_locked(key, "dictionary key");
  Object* v = find_locked(value, "dictionary value");
  if (k == nullptr || v == nullptr) return nullptr;
  ++k->internal;
  ++v->internal;
  return hand_out_locked(new_object_locked(DictionaryObj{id_of(key), id_of(value)}, false));
}

ax::Ref SimDesktop::create_mouse_event_raw(ax::MouseEventType type, ax::Point at,
                                           ax::MouseButton /*button*/) {
  std::lock_guard lock(mu_);
  if (mouse_events_unavailable_) return nullptr;
  return hand_out_locked(new_object_locked(EventObj{type, at}, false));
}

void SimDesktop::post_event(ax::Ref event) {
  std::lock_guard lock(mu_);
  fire_due_locked();
  const Object* o = find_locked(event, "post_event");
  if (o == nullptr) return;
  const auto* e = std::get_if<EventObj>(&o->payload);
  if (e == nullptr) {
    fault_locked("post_event on an object that is not an event");
    return;
  }
  posted_.push_back(PostedEvent{e->type, e->at, now_locked() - start_});
}

bool SimDesktop::is_process_trusted() {
  std::lock_guard lock(mu_);
  ++trust_checks_;
  return trusted_;
}

bool SimDesktop::is_process_trusted_with_options(ax::Ref options) {
  std::lock_guard lock(mu_);
  ++prompt_requests_;
  const Object* o = find_locked(options, "trust prompt options");
  if (o != nullptr && !std::holds_alternative<DictionaryObj>(o->payload)) {
    fault_locked("trust prompt options are not a dictionary");
  }
  return trusted_;
}

std::optional<std::vector<std::optional<ax::WorkspaceApplication>>>
SimDesktop::workspace_running_applications() {
  std::lock_guard lock(mu_);
  fire_due_locked();
  if (workspace_unavailable_) return std::nullopt;
  std::vector<std::optional<ax::WorkspaceApplication>> out;
  for (const Application& app : apps_) {
    if (app.node == 0) {
      out.emplace_back(std::nullopt);
      continue;
    }
    out.emplace_back(ax::WorkspaceApplication{app.spec.name, app.spec.bundle_id, app.spec.pid,
                                              app.spec.activation_policy, app.spec.active});
  }
  return out;
}

}  // namespace tessaframe::platform::sim
