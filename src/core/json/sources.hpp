// The two ways the typed reader walks a text, behind one interface:
//  - DomSource walks simdjson's validated DOM: fast, but knows no text positions;
//  - OnDemandSource walks the text itself and knows where every value starts.
// Values are read by the Reader template (reader.hpp), written once over both.
// Stateless; a source's values belong to the parse they came from.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "core/json/numbers.hpp"

namespace tessaframe::core::json {

// A source-neutral class for a value. Invalid stands for a DOM tag outside the known cases or an
// on-demand type query that failed.
enum class Kind { Null, Bool, Number, String, Array, Object, Invalid };

// Source over the validated DOM: no text positions.
struct DomSource {
  using Value = simdjson::dom::element;
  using Object = simdjson::dom::object;

  // DOM elements keep no pointer into the text, so every failure reported through this source has
  // no position.
  static const char* where(const Value&) { return nullptr; }

  static Kind kind(const Value& v) {
    using T = simdjson::dom::element_type;
    switch (v.type()) {
      case T::ARRAY:
        return Kind::Array;
      case T::OBJECT:
        return Kind::Object;
      case T::INT64:
      case T::UINT64:
      case T::DOUBLE:
        return Kind::Number;
      case T::STRING:
        return Kind::String;
      case T::BOOL:
        return Kind::Bool;
      case T::NULL_VALUE:
        return Kind::Null;
    }
    // Reached only when the element's tag matches none of the cases above.
    return Kind::Invalid;
  }

  // The simdjson getters return an error code that is zero on success, so the negation yields true
  // exactly when the value had the requested type.
  static bool string(const Value& v, std::string_view& out) { return !v.get_string().get(out); }
  static bool boolean(const Value& v, bool& out) { return !v.get_bool().get(out); }

  static bool number(const Value& v, NumberValue& out) {
    using T = simdjson::dom::element_type;
    switch (v.type()) {
      case T::INT64: {
        // value_unsafe is reached only after the switch has checked the tag, so the typed getter
        // cannot fail here.
        const std::int64_t i = v.get_int64().value_unsafe();
        // Negative integers keep their signed value and others become unsigned: -5 is stored as
        // Negative with i = -5, while 5 is stored as NonNegative with u = 5, the same form a
        // UINT64 element gets.
        if (i < 0) {
          out.form = NumberValue::Form::Negative;
          out.i = i;
        } else {
          out.form = NumberValue::Form::NonNegative;
          out.u = static_cast<std::uint64_t>(i);
        }
        return true;
      }
      case T::UINT64:
        out.form = NumberValue::Form::NonNegative;
        out.u = v.get_uint64().value_unsafe();
        return true;
      case T::DOUBLE:
        out.form = NumberValue::Form::Float;
        out.d = v.get_double().value_unsafe();
        return true;
      default:
        return false;
    }
  }

  static bool object(const Value& v, Object& out) { return !v.get_object().get(out); }

  // `f(key, key_position, value)`; stops at the first false.
  template <typename F>
  static bool fields(Object& object, F&& f) {
    for (const auto member : object) {
      Value value = member.value;
      // The key position is always null here, matching where(), because the DOM holds no offsets.
      if (!f(member.key, static_cast<const char*>(nullptr), value)) return false;
    }
    return true;
  }

  // A DOM object can be iterated any number of times, so a second pass needs no reset.
  static bool rewind(Object&) { return true; }

  // Number of elements of an array, known in advance from the DOM.
  static std::size_t size_hint(const Value& v) {
    simdjson::dom::array array;
    // get_array returns a nonzero error when the value is not an array, which gives a hint of 0.
    return v.get_array().get(array) ? 0 : array.size();
  }

  template <typename F>
  static bool elements(const Value& v, F&& f) {
    simdjson::dom::array array;
    if (v.get_array().get(array)) return false;
    for (Value element : array) {
      if (!f(element)) return false;
    }
    return true;
  }

  static bool tree(const Value& v, nlohmann::json& out) {
    // The element is serialized back to text and parsed by nlohmann with exceptions off, so a
    // failure shows as a discarded value rather than a throw.
    out = nlohmann::json::parse(simdjson::to_string(v), nullptr, false);
    return !out.is_discarded();
  }
};

// Source over the text, read on demand: every value knows where it starts.
struct OnDemandSource {
  using Value = simdjson::ondemand::value;
  using Object = simdjson::ondemand::object;

  // raw_json_token points into the parsed buffer, so subtracting the buffer's base from this
  // pointer gives the value's byte offset.
  static const char* where(Value& v) { return v.raw_json_token().data(); }

  static Kind kind(Value& v) {
    using T = simdjson::ondemand::json_type;
    T type;
    if (v.type().get(type)) return Kind::Invalid;
    switch (type) {
      case T::array:
        return Kind::Array;
      case T::object:
        return Kind::Object;
      case T::number:
        return Kind::Number;
      case T::string:
        return Kind::String;
      case T::boolean:
        return Kind::Bool;
      case T::null:
        return Kind::Null;
    }
    return Kind::Invalid;
  }

  static bool string(Value& v, std::string_view& out) { return !v.get_string().get(out); }
  static bool boolean(Value& v, bool& out) { return !v.get_bool().get(out); }

  static std::string_view token(Value& v) {
    // The raw token can include whitespace after a scalar, as in `12 ,` giving "12 ". It is
    // trimmed so the number reader and nlohmann see only the token itself.
    std::string_view text = v.raw_json_token();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
      text.remove_suffix(1);
    }
    return text;
  }

  static bool number(Value& v, NumberValue& out) {
    // Numbers are classified from their own text by parse_number_text, the routine describe_root
    // also uses, rather than by simdjson's typed getters.
    const std::string_view text = token(v);
    if (text.empty()) return false;
    out = parse_number_text(text);
    return true;
  }

  static bool object(Value& v, Object& out) { return !v.get_object().get(out); }

  template <typename F>
  static bool fields(Object& object, F&& f) {
    for (auto result : object) {
      simdjson::ondemand::field field;
      if (std::move(result).get(field)) return false;
      // raw() points just past the key's opening quote; stepping back one byte makes positions
      // point at the key as written.
      const char* key_position = field.key().raw() - 1;  // the opening quote
      std::string_view key;
      if (field.unescaped_key().get(key)) return false;
      Value value = field.value();
      if (!f(key, key_position, value)) return false;
    }
    return true;
  }

  // On-demand objects are read forward only. Resetting lets a later pass walk the fields again
  // from the first one, and a failed reset returns false.
  static bool rewind(Object& object) {
    bool more = false;
    return !object.reset().get(more);
  }

  // Counting would take a pass of its own.
  static std::size_t size_hint(Value&) { return 0; }

  template <typename F>
  static bool elements(Value& v, F&& f) {
    simdjson::ondemand::array array;
    if (v.get_array().get(array)) return false;
    // Each element's result is checked before use; an element in error stops the walk and returns
    // false.
    for (auto result : array) {
      Value element;
      if (std::move(result).get(element)) return false;
      if (!f(element)) return false;
    }
    return true;
  }

  static bool tree(Value& v, nlohmann::json& out) {
    std::string_view text;
    // Containers take their whole raw span through raw_json. Scalars use the trimmed token, so
    // nlohmann parses exactly one value.
    switch (kind(v)) {
      case Kind::Object: {
        Object object;
        if (v.get_object().get(object) || object.raw_json().get(text)) return false;
        break;
      }
      case Kind::Array: {
        simdjson::ondemand::array array;
        if (v.get_array().get(array) || array.raw_json().get(text)) return false;
        break;
      }
      default:
        text = token(v);
        break;
    }
    out = nlohmann::json::parse(text, nullptr, false);
    return !out.is_discarded();
  }
};

}  // namespace tessaframe::core::json
