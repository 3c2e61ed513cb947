// Strict typed reading machinery shared by the record, envelope and state-blob
// readers (module-private; include only from src/core/*.cpp).
//
// A text is first validated as a whole by simdjson's DOM parser, so syntax
// errors anywhere win over type errors. Typed decoding is written once, as the
// Reader template, over two sources:
//  - DomSource walks the validated DOM: fast, but knows no text positions;
//  - OnDemandSource walks the text itself and knows where every value starts.
// read_text() decodes from the DOM and, only when that fails and positions
// are wanted, decodes again on demand to place the error. Texts the DOM
// parser cannot hold (integers wider than 64 bits) go on demand directly.
//
// Every reader object lives on one thread for one call; nothing here is shared.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_read.hpp"
#include "core/json_syntax.hpp"
#include "core/models.hpp"
#include "core/uuid.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tessaframe::core::json_detail {

enum class Kind { Null, Bool, Number, String, Array, Object, Invalid };

struct NumberValue {
  enum class Form {
    Negative,     // integer below zero, in `i`
    NonNegative,  // integer from zero, in `u`
    Float,        // fraction or exponent, in `d`
    Wide,         // integer beyond 64 bits; `d` holds it approximately, `text` exactly
  };
  Form form = Form::NonNegative;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string_view text;

  double as_double() const {
    switch (form) {
      case Form::Negative:
        return static_cast<double>(i);
      case Form::NonNegative:
        return static_cast<double>(u);
      default:
        return d;
    }
  }
};

// Number text as JSON writes it; the text has been validated already.
inline NumberValue parse_number_text(std::string_view text) {
  NumberValue n;
  n.text = text;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const bool integral = text.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    if (text.front() == '-') {
      if (std::from_chars(first, last, n.i).ec == std::errc{}) {
        n.form = NumberValue::Form::Negative;
        return n;
      }
    } else if (std::from_chars(first, last, n.u).ec == std::errc{}) {
      n.form = NumberValue::Form::NonNegative;
      return n;
    }
    n.form = NumberValue::Form::Wide;
  } else {
    n.form = NumberValue::Form::Float;
  }
  if (std::from_chars(first, last, n.d).ec == std::errc::result_out_of_range) {
    // Validation refused overflow, so this is underflow: the value is zero.
    n.d = text.front() == '-' ? -0.0 : 0.0;
  }
  return n;
}

// Source over the validated DOM: no text positions.
struct DomSource {
  using Value = simdjson::dom::element;
  using Object = simdjson::dom::object;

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
    return Kind::Invalid;
  }

  static bool string(const Value& v, std::string_view& out) { return !v.get_string().get(out); }
  static bool boolean(const Value& v, bool& out) { return !v.get_bool().get(out); }

  static bool number(const Value& v, NumberValue& out) {
    using T = simdjson::dom::element_type;
    switch (v.type()) {
      case T::INT64: {
        const std::int64_t i = v.get_int64().value_unsafe();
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
      if (!f(member.key, static_cast<const char*>(nullptr), value)) return false;
    }
    return true;
  }

  static bool rewind(Object&) { return true; }

  // Number of elements of an array, known in advance from the DOM.
  static std::size_t size_hint(const Value& v) {
    simdjson::dom::array array;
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
    out = nlohmann::json::parse(simdjson::to_string(v), nullptr, false);
    return !out.is_discarded();
  }
};

// Source over the text, read on demand: every value knows where it starts.
struct OnDemandSource {
  using Value = simdjson::ondemand::value;
  using Object = simdjson::ondemand::object;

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
    std::string_view text = v.raw_json_token();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
      text.remove_suffix(1);
    }
    return text;
  }

  static bool number(Value& v, NumberValue& out) {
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
      const char* key_position = field.key().raw() - 1;  // the opening quote
      std::string_view key;
      if (field.unescaped_key().get(key)) return false;
      Value value = field.value();
      if (!f(key, key_position, value)) return false;
    }
    return true;
  }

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
    for (auto result : array) {
      Value element;
      if (std::move(result).get(element)) return false;
      if (!f(element)) return false;
    }
    return true;
  }

  static bool tree(Value& v, nlohmann::json& out) {
    std::string_view text;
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

// "floating point `1.0`": the shortest text that reads back, with a point.
inline std::string float_text(double d) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Messages show at most this many bytes of a text from the input, which may
// be megabytes long.
inline constexpr std::size_t kShownBytes = 96;

// A name or variant from the input as an error message shows it: shortened.
inline std::string shown_name(std::string_view s) {
  if (s.size() <= kShownBytes) return std::string(s);
  return std::string(util::cut_at_char_boundary(s, kShownBytes)) + "...";
}

// A string value as an error message shows it: quoted, escaped, shortened.
inline std::string shown_string(std::string_view s) {
  const bool cut = s.size() > kShownBytes;
  if (cut) s = util::cut_at_char_boundary(s, kShownBytes);
  std::string text =
      nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (cut) text += "...";
  return text;
}

inline std::string integer_text(const NumberValue& n) {
  switch (n.form) {
    case NumberValue::Form::Negative:
      return std::to_string(n.i);
    case NumberValue::Form::NonNegative:
      return std::to_string(n.u);
    default:
      return std::string(n.text);
  }
}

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

template <std::size_t N>
std::size_t index_of(const std::array<std::string_view, N>& names, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == key) return i;
  }
  return N;
}

// A failure found while decoding: where (null without positions) and what.
struct Failure {
  const char* at = nullptr;
  std::string message;
};

template <typename Source>
class Reader {
 public:
  using SourceType = Source;
  using Value = typename Source::Value;
  using Object = typename Source::Object;

  std::optional<Failure> failure;
  // Set by the envelope decoder: the envelope member being read.
  std::string path;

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

  bool read(Value& v, util::Timestamp& out) {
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
      return read(element, out.back());
    });
    if (ok) return true;
    return failure ? false : broken(at);
  }

  bool read(Value& v, DevicePathSegmentKind& out) {
    constexpr std::string_view kExpected = "`devices` or `chains`";
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::String) return invalid_type(v, at, kExpected);
    std::string_view s;
    if (!Source::string(v, s)) return broken(at);
    if (s == "devices") {
      out = DevicePathSegmentKind::Devices;
    } else if (s == "chains") {
      out = DevicePathSegmentKind::Chains;
    } else {
      return fail(at,
                  "unknown variant `" + shown_name(s) + "`, expected " + std::string(kExpected));
    }
    return true;
  }

  // An object whose members are `names`; `required` has bit i set when
  // names[i] must be present. `on_member(i, value)` reads one known member.
  // Unknown members are skipped, repeated ones refused.
  template <std::size_t N, typename OnMember>
  bool record(Value& v, std::string_view expected, const std::array<std::string_view, N>& names,
              std::uint32_t required, OnMember&& on_member) {
    const char* at = Source::where(v);
    if (Source::kind(v) != Kind::Object) return invalid_type(v, at, expected);
    Object object;
    if (!Source::object(v, object)) return broken(at);
    return members(object, at, names, required, on_member);
  }

  // The member loop of record() over an object already opened at `at`.
  template <std::size_t N, typename OnMember>
  bool members(Object& object, const char* at, const std::array<std::string_view, N>& names,
               std::uint32_t required, OnMember&& on_member) {
    static_assert(N <= 32);
    std::uint32_t seen = 0;
    const bool ok =
        Source::fields(object, [&](std::string_view key, const char* key_at, Value& value) {
          const std::size_t index = index_of(names, key);
          if (index == N) return true;
          const std::uint32_t bit = 1u << index;
          if (seen & bit) return fail(key_at, "duplicate field `" + shown_name(key) + "`");
          seen |= bit;
          return on_member(index, value);
        });
    if (!ok) return failure ? false : broken(at);
    return check_required(at, names, required, seen);
  }

  template <std::size_t N>
  bool check_required(const char* at, const std::array<std::string_view, N>& names,
                      std::uint32_t required, std::uint32_t seen) {
    const std::uint32_t missing = required & ~seen;
    if (missing == 0) return true;
    for (std::size_t i = 0; i < N; ++i) {
      if (missing >> i & 1u) return fail(at, "missing field `" + std::string(names[i]) + "`");
    }
    return true;
  }

  bool read(Value& v, DevicePathSegment& out) {
    static constexpr std::array<std::string_view, 2> kNames = {"kind", "index"};
    return record(v, "struct DevicePathSegment", kNames, 0b11, [&](std::size_t i, Value& m) {
      return i == 0 ? read(m, out.kind) : read(m, out.index);
    });
  }

  bool read(Value& v, DeviceLocator& out) {
    static constexpr std::array<std::string_view, 4> kNames = {
        "track_group", "track_index", "device_path_segments", "device_path_key"};
    return record(v, "struct DeviceLocator", kNames, 0b1111, [&](std::size_t i, Value& m) {
      switch (i) {
        case 0:
          return read(m, out.track_group);
        case 1:
          return read(m, out.track_index);
        case 2:
          return read(m, out.device_path_segments);
        default:
          return read(m, out.device_path_key);
      }
    });
  }

  bool read(Value& v, LayoutWindowState& out) {
    static constexpr std::array<std::string_view, 12> kNames = {"window_id",
                                                                "app_name",
                                                                "title",
                                                                "x",
                                                                "y",
                                                                "width",
                                                                "height",
                                                                "visible",
                                                                "device_locator",
                                                                "title_instance_ordinal",
                                                                "plugin_instance_key",
                                                                "desired_open_state"};
    return record(v, "struct LayoutWindowState", kNames, 0xFF, [&](std::size_t i, Value& m) {
      switch (i) {
        case 0:
          return read(m, out.window_id);
        case 1:
          return read(m, out.app_name);
        case 2:
          return read(m, out.title);
        case 3:
          return read(m, out.x);
        case 4:
          return read(m, out.y);
        case 5:
          return read(m, out.width);
        case 6:
          return read(m, out.height);
        case 7:
          return read(m, out.visible);
        case 8:
          return read(m, out.device_locator);
        case 9:
          return read(m, out.title_instance_ordinal);
        case 10:
          return read(m, out.plugin_instance_key);
        default:
          return read(m, out.desired_open_state);
      }
    });
  }

  bool read(Value& v, DuplicateGroupState& out) {
    static constexpr std::array<std::string_view, 6> kNames = {"track_group",   "track_index",
                                                               "title_key",     "instance_locators",
                                                               "instance_keys", "open_mask"};
    return record(v, "struct DuplicateGroupState", kNames, 0b111111, [&](std::size_t i, Value& m) {
      switch (i) {
        case 0:
          return read(m, out.track_group);
        case 1:
          return read(m, out.track_index);
        case 2:
          return read(m, out.title_key);
        case 3:
          return read(m, out.instance_locators);
        case 4:
          return read(m, out.instance_keys);
        default:
          return read(m, out.open_mask);
      }
    });
  }

  bool read(Value& v, LayoutSnapshot& out) {
    static constexpr std::array<std::string_view, 6> kNames = {
        "id", "name", "created_at", "windows", "duplicate_topology", "duplicate_groups"};
    return record(v, "struct LayoutSnapshot", kNames, 0b1111, [&](std::size_t i, Value& m) {
      switch (i) {
        case 0:
          return read(m, out.id);
        case 1:
          return read(m, out.name);
        case 2:
          return read(m, out.created_at);
        case 3:
          return read(m, out.windows);
        case 4:
          return read(m, out.duplicate_topology);
        default:
          return read(m, out.duplicate_groups);
      }
    });
  }
};

// Parsers and the padded copy of the text, kept per thread between reads: a
// fresh multi-megabyte parser costs more in page faults than the parse itself.
struct ParseBuffers {
  std::unique_ptr<char[]> padded;
  std::size_t padded_capacity = 0;
  simdjson::dom::parser dom;
  simdjson::ondemand::parser on_demand;
  bool busy = false;
};

// Texts larger than this release their buffers after use, so that one huge
// message does not pin its memory to the thread.
inline constexpr std::size_t kRetainedTextSize = 16 * 1024 * 1024;

// One parse of one text. Uses the thread's buffers, or buffers of its own
// when they are taken (a read nested in another read).
class ParsedText {
 public:
  explicit ParsedText(std::string_view text);
  ~ParsedText();
  ParsedText(const ParsedText&) = delete;
  ParsedText& operator=(const ParsedText&) = delete;

  std::string_view text() const { return text_; }
  const char* base() const { return buffers_->padded.get(); }

  // The validated DOM root; nothing when the text is not valid for the DOM
  // parser (then syntax_fault() tells whether it is JSON at all).
  const simdjson::dom::element* dom_root() const { return dom_ok_ ? &dom_root_ : nullptr; }
  const std::optional<SyntaxFault>& syntax_fault() const { return syntax_fault_; }

  // Starts the on-demand walk. Fails when the root is not an array or object.
  bool start_on_demand(simdjson::ondemand::value& root);

 private:
  std::string_view text_;
  std::unique_ptr<ParseBuffers> own_;
  ParseBuffers* buffers_ = nullptr;
  simdjson::dom::element dom_root_;
  bool dom_ok_ = false;
  std::optional<SyntaxFault> syntax_fault_;
  simdjson::ondemand::document document_;
};

// Offset of the first byte of the root value (after leading white space).
std::size_t root_offset(std::string_view text);
// The root of a valid text is not an object: "invalid type: string \"x\",
// expected <expected>", described from the text itself (a scalar root has no
// DOM node when the DOM parser refused the text).
ReadError root_error(std::string_view text, std::string_view expected, bool with_position);

// Turns a decoding failure into a ReadError; `with_position` appends where.
ReadError data_error(const ParsedText& parsed, const Failure& failure, std::string path,
                     bool with_position);
ReadError syntax_error(std::string_view text, const SyntaxFault& fault);
// The public entry points turn an exception (out of memory) into this error.
ReadError resource_error(const std::exception& e);

// Reads one complete JSON text with `decode(reader, root_value)`, a generic
// callable that fills its own output and returns false on failure (the
// reader's `failure` then says why). `expected` describes the root for a
// root that is not an object. With `with_position` errors carry " at line L
// column C". Returns the error, or nothing on success.
template <typename Decode>
std::optional<ReadError> read_text(std::string_view text, std::string_view expected,
                                   bool with_position, Decode&& decode) {
  ParsedText parsed(text);
  if (parsed.syntax_fault()) return syntax_error(text, *parsed.syntax_fault());
  const std::size_t root_at = root_offset(text);
  if (text[root_at] != '{') return root_error(text, expected, with_position);
  if (const auto* root = parsed.dom_root()) {
    Reader<DomSource> reader;
    simdjson::dom::element value = *root;
    if (decode(reader, value)) return std::nullopt;
    if (!with_position) {
      return data_error(parsed, reader.failure.value_or(Failure{}), reader.path, false);
    }
  }
  // On demand: to place the DOM's failure, or because the DOM refused the text.
  simdjson::ondemand::value value;
  if (!parsed.start_on_demand(value)) return root_error(text, expected, with_position);
  Reader<OnDemandSource> reader;
  if (decode(reader, value)) return std::nullopt;
  return data_error(parsed, reader.failure.value_or(Failure{}), reader.path, with_position);
}

}  // namespace tessaframe::core::json_detail
