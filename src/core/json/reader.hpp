// Strict typed decoding, written once as the Reader template over both
// sources (sources.hpp).
//
// Scalars, optionals and sequences are read here. A record is described once,
// as a table of its members, by specialising Record<T>:
//
//   template <>
//   struct Record<DeviceLocator> {
//     static constexpr std::string_view name = "struct DeviceLocator";
//     static constexpr auto members = std::tuple{
//         required("track_group", &DeviceLocator::track_group),
//         optional("note", &DeviceLocator::note),  // a std::optional member
//     };
//   };
//
// Unknown members, duplicates ("duplicate field `x`") and absent required
// members ("missing field `x`") follow from the table, so a new member is one
// new row and nothing else. `name` is what "invalid type: ..., expected <name>"
// says when the value is not an object; a record only ever read as a variant's
// alternative needs none. An enumeration reads as one of its names
// (Enumeration<T>); a std::variant reads as one object tagged by one of its
// members, the chosen alternative's members beside the tag (Tagged<T>).
//
// Specialisations must be visible where a Reader reads their type. A Reader
// lives on one thread for one read; nothing here is shared.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/messages.hpp"
#include "core/json/numbers.hpp"
#include "core/json/sources.hpp"
#include "core/uuid.hpp"
#include "util/time.hpp"

namespace tessaframe::core::json {

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <typename T>
inline constexpr bool kIsVariant = false;
template <typename... A>
inline constexpr bool kIsVariant<std::variant<A...>> = true;

// One row of a record's table: the member's JSON name, where it lives, and
// whether a text without it is refused.
template <typename Class, typename T>
struct Member {
  std::string_view name;
  T Class::*pointer;
  bool required;
};

// A member that must be present. It is a plain value: in a std::optional a
// JSON null would pass for present.
template <typename Class, typename T>
constexpr Member<Class, T> required(std::string_view name, T Class::*pointer) {
  static_assert(!kIsOptional<T>, "a required member is a plain value, not a std::optional");
  return {name, pointer, true};
}

// A member that may be absent or null; a std::optional, so that absent stays
// distinct from a default value.
template <typename Class, typename T>
constexpr Member<Class, T> optional(std::string_view name, T Class::*pointer) {
  static_assert(kIsOptional<T>, "an optional member is a std::optional");
  return {name, pointer, false};
}

// Specialised per type, see the top of this file.
// `members`; `name` when read on its own; `tracks_path` to fill Reader::path.
template <typename T>
struct Record;
// `names` (the i-th names value i); `expected`, said of a value that is no string.
template <typename T>
struct Enumeration;
// `tag`, the member that names the alternative; `name`; `names` in alternative order.
template <typename T>
struct Tagged;

inline std::size_t index_of(std::span<const std::string_view> names, std::string_view key) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  return names.size();
}

template <std::size_t N>
constexpr bool all_distinct(const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

// What a record's table implies, worked out at compile time.
template <typename T>
struct RecordTraits {
  static constexpr auto& members = Record<T>::members;
  static constexpr std::size_t size = std::tuple_size_v<std::remove_cvref_t<decltype(members)>>;
  static constexpr std::array<std::string_view, size> names = std::apply(
      [](const auto&... m) { return std::array<std::string_view, size>{m.name...}; }, members);
  // Bit i set when names[i] must be present.
  static constexpr std::uint64_t required = std::apply(
      [](const auto&... m) {
        std::uint64_t mask = 0;
        std::size_t i = 0;
        ((mask |= static_cast<std::uint64_t>(m.required) << i++), ...);
        return mask;
      },
      members);
  static constexpr bool tracks_path = [] {
    if constexpr (requires { Record<T>::tracks_path; }) {
      return Record<T>::tracks_path;
    } else {
      return false;
    }
  }();

  static_assert(size <= 64, "a record's presence bits fit in 64");
  static_assert(all_distinct(names), "a record's table names one member twice");
};

template <typename T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
}

template <typename T>
concept Integer = std::integral<T> && !std::is_same_v<T, bool>;

template <typename Source>
class Reader {
 public:
  using SourceType = Source;
  using Value = typename Source::Value;
  using Object = typename Source::Object;

  std::optional<Failure> failure;
  // For records that track it: the member being read when the failure arose.
  std::string path;
  // When set, receives the path of every member skipped as unknown
  // ("payload.width", "payload.snapshot.windows[0].note"): at most
  // kMaxUnknownMembers of them, and one more entry, empty, when there were
  // more. Off (null) it costs nothing.
  std::vector<std::string>* unknown = nullptr;
  static constexpr std::size_t kMaxUnknownMembers = 16;

  bool fail(const char* at, std::string message) {
    if (!failure) failure = Failure{at, std::move(message)};
    return false;
  }

  // For sources that cannot read a value they have validated (should not happen).
  bool broken(const char* at) { return fail(at, "unreadable JSON value"); }

  // serde-style description of an unexpected value ("string \"x\"", "map").
  std::string unexpected(Value& v) {
    switch (Source::kind(v)) {
      case Kind::Null:
        return "null";
      case Kind::Bool: {
        bool b = false;
        Source::boolean(v, b);
        return b ? "boolean `true`" : "boolean `false`";
      }
      case Kind::Number: {
        NumberValue n;
        if (!Source::number(v, n)) return "number";
        if (n.form == NumberValue::Form::Float) return "floating point `" + float_text(n.d) + "`";
        return "integer `" + integer_text(n) + "`";
      }
      case Kind::String: {
        std::string_view s;
        if (!Source::string(v, s)) return "string";
        return "string " + shown_string(s);
      }
      case Kind::Array:
        return "sequence";
      case Kind::Object:
        return "map";
      case Kind::Invalid:
        break;
    }
    return "unreadable value";
  }

  bool invalid_type(Value& v, const char* at, std::string_view expected) {
    return fail(at, "invalid type: " + unexpected(v) + ", expected " + std::string(expected));
  }

  bool read(Value& v, std::string& out) {
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::String) return invalid_type(v, at, "a string");
    std::string_view s;
    if (!Source::string(v, s)) return broken(at);
    out.assign(s);
    return true;
  }

  bool read(Value& v, bool& out) {
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::Bool) return invalid_type(v, at, "a boolean");
    return Source::boolean(v, out) || broken(at);
  }

  bool read(Value& v, double& out) {
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::Number) return invalid_type(v, at, "f64");
    NumberValue n;
    if (!Source::number(v, n)) return broken(at);
    out = n.as_double();
    return true;
  }

  template <Integer T>
  bool read(Value& v, T& out) {
    constexpr std::string_view name = integer_name<T>();
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::Number) return invalid_type(v, at, name);
    NumberValue n;
    if (!Source::number(v, n)) return broken(at);
    switch (n.form) {
      case NumberValue::Form::Float:
        return fail(at, "invalid type: floating point `" + float_text(n.d) + "`, expected " +
                            std::string(name));
      case NumberValue::Form::Negative:
        if (std::in_range<T>(n.i)) {
          out = static_cast<T>(n.i);
          return true;
        }
        break;
      case NumberValue::Form::NonNegative:
        if (std::in_range<T>(n.u)) {
          out = static_cast<T>(n.u);
          return true;
        }
        break;
      case NumberValue::Form::Wide:
        break;
    }
    return fail(at,
                "invalid value: integer `" + integer_text(n) + "`, expected " + std::string(name));
  }

  bool read(Value& v, Uuid& out) {
    constexpr std::string_view kExpected = "a formatted UUID string";
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::String) return invalid_type(v, at, kExpected);
    std::string_view s;
    if (!Source::string(v, s)) return broken(at);
    const auto id = Uuid::parse(s);
    if (!id)
      return fail(
          at, "invalid value: string " + shown_string(s) + ", expected " + std::string(kExpected));
    out = *id;
    return true;
  }

  bool read(Value& v, util::UtcInstant& out) {
    constexpr std::string_view kExpected = "an RFC 3339 date and time string";
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::String) return invalid_type(v, at, kExpected);
    std::string_view s;
    if (!Source::string(v, s)) return broken(at);
    const auto time = util::parse_rfc3339(s);
    if (!time)
      return fail(
          at, "invalid value: string " + shown_string(s) + ", expected " + std::string(kExpected));
    out = *time;
    return true;
  }

  // Any JSON value, kept as a tree.
  bool read(Value& v, nlohmann::json& out) {
    const char* at = Source::where(v);
    return Source::tree(v, out) || broken(at);
  }

  // Null is absent.
  template <typename T>
  bool read(Value& v, std::optional<T>& out) {
    if (Source::kind(v) == Kind::Null) {
      out.reset();
      return true;
    }
    T value{};
    if (!read(v, value)) return false;
    out = std::move(value);
    return true;
  }

  template <typename T>
  bool read(Value& v, std::vector<T>& out) {
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::Array) return invalid_type(v, at, "a sequence");
    out.clear();
    // The count is the peer's; the cap keeps a long array of wrong elements
    // from reserving gigabytes before the first element is refused.
    out.reserve(std::min<std::size_t>(Source::size_hint(v), 1024));
    const bool ok = Source::elements(v, [&](Value& element) {
      out.emplace_back();
      if (unknown == nullptr) return read(element, out.back());
      const std::size_t mark = where_.size();
      where_ += '[';
      where_ += std::to_string(out.size() - 1);
      where_ += ']';
      const bool read_ok = read(element, out.back());
      where_.resize(mark);
      return read_ok;
    });
    if (ok) return true;
    return failure ? false : broken(at);
  }

  // Records, enumerations and tagged variants, by their specialisations.
  template <typename T>
  bool read(Value& v, T& out) {
    if constexpr (std::is_enum_v<T>) {
      std::size_t index = 0;
      if (!read_name(v, Enumeration<T>::names, Enumeration<T>::expected, index)) return false;
      out = static_cast<T>(index);
      return true;
    } else if constexpr (kIsVariant<T>) {
      return read_tagged(v, out);
    } else {
      const char* at = Source::where(v);
      if (Source::kind(v) != Kind::Object) return invalid_type(v, at, Record<T>::name);
      Object object;
      if (!Source::object(v, object)) return broken(at);
      return members(object, at, out);
    }
  }

  // The members of record T from an object already opened at `at`. Unknown
  // members are skipped, repeated ones refused.
  template <typename T>
  bool members(Object& object, const char* at, T& out) {
    using Traits = RecordTraits<T>;
    if constexpr (Traits::size == 0) {
      const std::string_view tag = std::exchange(tag_, std::string_view());
      if (unknown == nullptr) return true;
      const bool ok = Source::fields(object, [&](std::string_view key, const char*, Value&) {
        if (key != tag) note_unknown(key);
        return true;
      });
      return ok || broken(at);
    } else {
      // The tag of a tagged variant's object is read, not unknown; nested
      // records have none.
      const std::string_view tag = std::exchange(tag_, std::string_view());
      std::uint64_t seen = 0;
      const bool ok =
          Source::fields(object, [&](std::string_view key, const char* key_at, Value& value) {
            const std::size_t index = index_of(Traits::names, key);
            if (index == Traits::size) {
              if (unknown != nullptr && key != tag) note_unknown(key);
              return true;
            }
            const std::uint64_t bit = std::uint64_t{1} << index;
            if (seen & bit) return fail(key_at, "duplicate field `" + shown_name(key) + "`");
            seen |= bit;
            if constexpr (Traits::tracks_path) path = Traits::names[index];
            const std::size_t mark = where_.size();
            if (unknown != nullptr) {
              if (mark != 0) where_ += '.';
              where_ += key;
            }
            const bool read_ok =
                read_member(index, value, out, std::make_index_sequence<Traits::size>{});
            if (unknown != nullptr) where_.resize(mark);
            // A failure leaves the path naming its member.
            if constexpr (Traits::tracks_path) {
              if (read_ok) path.clear();
            }
            return read_ok;
          });
      if (!ok) return failure ? false : broken(at);
      const std::uint64_t missing = Traits::required & ~seen;
      if (missing == 0) return true;
      const auto first = static_cast<std::size_t>(std::countr_zero(missing));
      return fail(at, "missing field `" + std::string(Traits::names[first]) + "`");
    }
  }

  // A string that is one of `names`; its position in `index`. `expected`
  // describes what was wanted when the value is not a string.
  bool read_name(Value& v, std::span<const std::string_view> names, std::string_view expected,
                 std::size_t& index) {
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::String) return invalid_type(v, at, expected);
    std::string_view s;
    if (!Source::string(v, s)) return broken(at);
    index = index_of(names, s);
    if (index == names.size()) {
      return fail(at, "unknown variant `" + shown_name(s) + "`, expected " + one_of(names));
    }
    return true;
  }

 private:
  // Where the value being read sits, while unknown members are collected.
  std::string where_;
  // The tag member of the variant object whose members are read next.
  std::string_view tag_;

  void note_unknown(std::string_view key) {
    if (unknown->size() > kMaxUnknownMembers) return;
    if (unknown->size() == kMaxUnknownMembers) {
      unknown->emplace_back();
      return;
    }
    std::string at = where_;
    if (!at.empty()) at += '.';
    at += key;
    unknown->push_back(std::move(at));
  }

  template <typename T, std::size_t... I>
  bool read_member(std::size_t index, Value& v, T& out, std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I && (ok = read(v, out.*(std::get<I>(Record<T>::members).pointer)), true)) ||
           ...);
    return ok;
  }

  // The tag may stand anywhere in the object: one pass finds it, a second
  // reads the chosen alternative's members.
  template <typename... A>
  bool read_tagged(Value& v, std::variant<A...>& out) {
    using Tag = Tagged<std::variant<A...>>;
    static_assert(Tag::names.size() == sizeof...(A), "one name per alternative");
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::Object) return invalid_type(v, at, Tag::name);
    Object object;
    if (!Source::object(v, object)) return broken(at);
    std::optional<std::size_t> alternative;
    const bool ok = Source::fields(object, [&](std::string_view key, const char* key_at, Value& m) {
      if (key != Tag::tag) return true;
      if (alternative) return fail(key_at, "duplicate field `" + std::string(Tag::tag) + "`");
      std::size_t index = 0;
      if (!read_name(m, Tag::names, "variant identifier", index)) return false;
      alternative = index;
      return true;
    });
    if (!ok) return failure ? false : broken(at);
    if (!alternative) return fail(at, "missing field `" + std::string(Tag::tag) + "`");
    if (!Source::rewind(object)) return broken(at);
    return read_alternative(*alternative, object, at, out, std::index_sequence_for<A...>{});
  }

  template <typename... A, std::size_t... I>
  bool read_alternative(std::size_t index, Object& object, const char* at, std::variant<A...>& out,
                        std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I && (ok = read_alternative_members<I>(object, at, out), true)) || ...);
    return ok;
  }

  template <std::size_t I, typename Variant>
  bool read_alternative_members(Object& object, const char* at, Variant& out) {
    std::variant_alternative_t<I, Variant> alternative;
    tag_ = Tagged<Variant>::tag;
    if (!members(object, at, alternative)) return false;
    out.template emplace<I>(std::move(alternative));
    return true;
  }
};

}  // namespace tessaframe::core::json
