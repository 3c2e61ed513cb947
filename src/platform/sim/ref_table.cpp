/*
 * Keeps every object handed across the ax::Api in a map keyed by a counter id, and turns that id
 * directly into the opaque ax::Ref pointer value and back, so a reference is just its id. Each
 * object counts external references (handed out, undone by release) and internal ones (held by
 * arrays and dictionaries). When both counts are zero and the object is not persistent, it is
 * erased and its own internal holds are dropped, which can cascade through nested arrays and
 * dictionaries. Element objects and the two booleans are persistent and stay in the map. Misuse is
 * recorded as fault text rather than stopping the program, and the outstanding counts let a test
 * list what was never released.
 */
#include "platform/sim/ref_table.hpp"

#include <map>

namespace tessaframe::platform::sim {

namespace {

// The id is the pointer's integer value; no object lives at that address.
std::uint64_t id_of(ax::Ref ref) { return reinterpret_cast<std::uintptr_t>(ref); }

ax::Ref ref_of(std::uint64_t id) {
  return reinterpret_cast<ax::Ref>(static_cast<std::uintptr_t>(id));
}

}  // namespace

// Ids start at 1, so true gets id 1 and false id 2; id 0 is never given out, so a null ax::Ref
// matches no object.
RefTable::RefTable() {
  true_id_ = add(BooleanObj{true}, true);
  false_id_ = add(BooleanObj{false}, true);
}

RefTable::ObjectId RefTable::add(Payload payload, bool persistent) {
  const ObjectId id = next_id_++;
  // Both counts start at zero; the hand_out methods add the reference they return.
  objects_.emplace(id, Object{std::move(payload), 0, 0, persistent});
  return id;
}

RefTable::ObjectId RefTable::element_object(NodeId node) {
  // try_emplace stores the placeholder 0 only on a node's first lookup, and the persistent element
  // is made then; later calls return the same id, so one node always yields the same ref.
  auto [it, inserted] = elements_.try_emplace(node, 0);
  if (inserted) it->second = add(ElementObj{node}, true);
  return it->second;
}

ax::Ref RefTable::hand_out(Payload payload) {
  const ObjectId id = add(std::move(payload), false);
  ++objects_.at(id).external;
  return ref_of(id);
}

ax::Ref RefTable::hand_out_element(NodeId node) {
  const ObjectId id = element_object(node);
  ++objects_.at(id).external;
  return ref_of(id);
}

ax::Ref RefTable::hand_out_boolean(bool value) {
  const ObjectId id = value ? true_id_ : false_id_;
  ++objects_.at(id).external;
  return ref_of(id);
}

ax::Ref RefTable::boolean_ref(bool value) const { return ref_of(value ? true_id_ : false_id_); }

ax::Ref RefTable::hand_out_element_array(const std::vector<NodeId>& nodes) {
  ArrayObj array;
  for (NodeId node : nodes) {
    const ObjectId id = element_object(node);
    // Each array entry counts as an internal hold, which is dropped when the array itself is
    // destroyed.
    ++objects_.at(id).internal;
    array.entries.push_back(id);
  }
  return hand_out(std::move(array));
}

ax::Ref RefTable::hand_out_dictionary(ax::Ref key, ax::Ref value) {
  // Both refs must be live before any count changes; otherwise find has recorded a fault and no
  // dictionary is made.
  if (find(key, "dictionary key") == nullptr || find(value, "dictionary value") == nullptr) {
    return nullptr;
  }
  ++objects_.at(id_of(key)).internal;
  ++objects_.at(id_of(value)).internal;
  return hand_out(DictionaryObj{id_of(key), id_of(value)});
}

const RefTable::Payload* RefTable::find(ax::Ref ref, std::string_view what) {
  auto it = objects_.find(id_of(ref));
  if (it == objects_.end()) {
    fault(std::string(what) + " on an unknown or released reference (id " +
          std::to_string(id_of(ref)) + ")");
    return nullptr;
  }
  return &it->second.payload;
}

// The returned entry is lent: its count is not raised, so the caller must not release it.
ax::Ref RefTable::lend_entry(ax::Ref array, std::int64_t index) {
  const Payload* p = find(array, "array_value_at");
  if (p == nullptr) return nullptr;
  const auto* a = std::get_if<ArrayObj>(p);
  if (a == nullptr || index < 0 || static_cast<std::size_t>(index) >= a->entries.size()) {
    fault("array_value_at outside an array");
    return nullptr;
  }
  return ref_of(a->entries[static_cast<std::size_t>(index)]);
}

ax::Ref RefTable::retain(ax::Ref ref) {
  // An unknown ref is returned unchanged with no count raised; find has already recorded the
  // fault.
  if (find(ref, "retain") == nullptr) return ref;
  ++objects_.at(id_of(ref)).external;
  return ref;
}

void RefTable::release(ax::Ref ref) {
  auto it = objects_.find(id_of(ref));
  // Releasing a ref more times than it was handed out, or after it was erased, records a fault and
  // changes nothing.
  if (it == objects_.end() || it->second.external <= 0) {
    fault("release of a reference that is not held (id " + std::to_string(id_of(ref)) + ")");
    return;
  }
  --it->second.external;
  destroy_if_unused(it->first);
}

void RefTable::drop_internal(ObjectId id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  --it->second.internal;
  destroy_if_unused(id);
}

void RefTable::destroy_if_unused(ObjectId id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  Object& object = it->second;
  if (object.persistent || object.external > 0 || object.internal > 0) return;
  // The payload is moved out before the erase so its entries can still be walked. Example:
  // releasing a dictionary whose key string the caller has already released drops the key's
  // internal count to 0, and the string is erased too.
  Payload payload = std::move(object.payload);
  objects_.erase(it);
  if (auto* array = std::get_if<ArrayObj>(&payload)) {
    for (ObjectId entry : array->entries) drop_internal(entry);
  } else if (auto* dict = std::get_if<DictionaryObj>(&payload)) {
    drop_internal(dict->key);
    drop_internal(dict->value);
  }
}

std::size_t RefTable::outstanding() const {
  std::size_t total = 0;
  for (const auto& [id, object] : objects_) {
    // Persistent objects count as well while they are held.
    if (object.external > 0) total += static_cast<std::size_t>(object.external);
  }
  return total;
}

std::string RefTable::describe_outstanding(
    const std::function<std::string(NodeId)>& label) const {
  // This order must match the Payload variant's alternatives, because payload.index() selects the
  // name.
  static constexpr const char* kNames[] = {"element", "value",   "array",      "string",
                                           "number",  "boolean", "dictionary", "event"};
  // Ordered by id so that a failure message reads the same on every run.
  std::map<ObjectId, const Object*> held;
  for (const auto& [id, object] : objects_) {
    if (object.external > 0) held.emplace(id, &object);
  }
  std::string out;
  for (const auto& [id, object] : held) {
    out += kNames[object->payload.index()];
    out += " id " + std::to_string(id) + " x" + std::to_string(object->external);
    if (const auto* e = std::get_if<ElementObj>(&object->payload)) out += " (" + label(e->node) + ")";
    out += "\n";
  }
  return out;
}

}  // namespace tessaframe::platform::sim
