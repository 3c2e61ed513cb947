// The reference table of the simulated desktop: every element, value, string,
// array, dictionary and event handed across the ax::Api is a counted object
// here, so that tests can check that each reference handed out (+1) is
// released exactly once.
//
// Elements are persistent objects made on first use, one per scene node; the
// two booleans are persistent constants. Not synchronised: the desktop's one
// mutex guards every call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/ax/api.hpp"
#include "platform/sim/scene.hpp"

namespace tessaframe::platform::sim {

class RefTable {
 public:
  using ObjectId = std::uint64_t;

  struct ElementObj {
    NodeId node;
  };
  struct ValueObj {
    ax::ValueType type;
    ax::Point point;
    ax::Size size;
  };
  struct ArrayObj {
    std::vector<ObjectId> entries;
  };
  struct StringObj {
    std::string text;
  };
  struct NumberObj {
    std::variant<std::int64_t, double> number;
  };
  struct BooleanObj {
    bool value;
  };
  struct DictionaryObj {
    ObjectId key;
    ObjectId value;
  };
  struct EventObj {
    ax::MouseEventType type;
    ax::Point at;
  };
  using Payload = std::variant<ElementObj, ValueObj, ArrayObj, StringObj, NumberObj, BooleanObj,
                               DictionaryObj, EventObj>;

  RefTable();

  // A new object with one reference handed out.
  ax::Ref hand_out(Payload payload);
  // One more reference to the node's element.
  ax::Ref hand_out_element(NodeId node);
  ax::Ref hand_out_boolean(bool value);
  // An array of elements holding one internal reference to each.
  ax::Ref hand_out_element_array(const std::vector<NodeId>& nodes);
  // A dictionary holding one internal reference to key and value; null when
  // either is unknown.
  ax::Ref hand_out_dictionary(ax::Ref key, ax::Ref value);
  ax::Ref boolean_ref(bool value) const;
  // The node's element without a reference handed out: for identity only.
  ax::Ref element_identity(NodeId node) { return ref_of_id(element_object(node)); }

  // The payload behind `ref`; null (and a fault recorded) when `ref` is
  // unknown or released. `what` names the operation in the fault.
  const Payload* find(ax::Ref ref, std::string_view what);
  // Array entry `index`, lent; null and a fault outside the array.
  ax::Ref lend_entry(ax::Ref array, std::int64_t index);

  ax::Ref retain(ax::Ref ref);
  void release(ax::Ref ref);

  void fault(std::string text) { faults_.push_back(std::move(text)); }

  std::size_t outstanding() const;
  // One line per outstanding object; `label` describes an element's node.
  std::string describe_outstanding(const std::function<std::string(NodeId)>& label) const;
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  struct Object {
    Payload payload;
    long external = 0;  // references handed out and not released
    long internal = 0;  // held by arrays and dictionaries
    bool persistent = false;
  };

  static ax::Ref ref_of_id(ObjectId id) {
    return reinterpret_cast<ax::Ref>(static_cast<std::uintptr_t>(id));
  }
  ObjectId add(Payload payload, bool persistent);
  ObjectId element_object(NodeId node);
  void drop_internal(ObjectId id);
  void destroy_if_unused(ObjectId id);

  std::unordered_map<ObjectId, Object> objects_;
  std::unordered_map<NodeId, ObjectId> elements_;
  ObjectId next_id_ = 1;
  ObjectId true_id_ = 0;
  ObjectId false_id_ = 0;
  std::vector<std::string> faults_;
};

}  // namespace tessaframe::platform::sim
