/*
 * Turns JSON text into typed records and every failure into a ReadError. ParsedText copies the
 * text into a padded per-thread buffer and tries simdjson's DOM parse first. If that fails, it
 * runs the syntax scanner to learn what is wrong. On-demand iteration can then be started over the
 * same padded copy. A thread's buffers are marked busy while a ParsedText holds them, so a nested
 * parse on that thread gets a private set. The error helpers add line and column to their
 * messages, and read_record runs read_text into a fresh record and turns exceptions into errors.
 */
#include "core/json_read.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/json_reader.hpp"

namespace tessaframe::core {

namespace json_detail {

namespace {

// thread_local gives each thread its own buffers, so parses on different threads never share them.
ParseBuffers& thread_buffers() {
  thread_local ParseBuffers buffers;
  return buffers;
}

}  // namespace

ParsedText::ParsedText(std::string_view text) : text_(text) {
  ParseBuffers& shared = thread_buffers();
  // Busy means an outer ParsedText on this thread still holds them. The nested one gets its own
  // set, owned by own_ and freed along with it.
  if (shared.busy) {
    own_ = std::make_unique<ParseBuffers>();
    buffers_ = own_.get();
  } else {
    buffers_ = &shared;
  }
  buffers_->busy = true;
  try {
    const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
    // The buffer only grows; a smaller text reuses it. Capacity is zeroed before allocating, so a
    // throwing allocation cannot leave a stale capacity beside a freed buffer.
    if (buffers_->padded_capacity < needed) {
      buffers_->padded.reset();
      buffers_->padded_capacity = 0;
      buffers_->padded = std::make_unique_for_overwrite<char[]>(needed);
      buffers_->padded_capacity = needed;
    }
    // Allocation happens only while the parser's depth limit is not yet kMaxDepth. It requests at
    // least 1 byte, even for an empty text.
    if (buffers_->dom.max_depth() != kMaxDepth &&
        buffers_->dom.allocate(std::max<std::size_t>(text.size(), 1), kMaxDepth) !=
            simdjson::SUCCESS) {
      throw std::bad_alloc();
    }
    if (!text.empty()) std::memcpy(buffers_->padded.get(), text.data(), text.size());
    // simdjson may read up to SIMDJSON_PADDING bytes past the end, so those bytes are zeroed.
    std::memset(buffers_->padded.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    // The final false tells simdjson to parse the padded copy in place without copying it again.
    if (!buffers_->dom.parse(buffers_->padded.get(), text.size(), false).get(dom_root_)) {
      dom_ok_ = true;
      return;
    }
    // The DOM parser refuses some valid JSON (integers beyond 64 bits), so
    // the scanner decides; it also says what is wrong and where.
    syntax_fault_ = find_syntax_fault(text);
  } catch (...) {
    // Busy is cleared before rethrowing so later parses on this thread can still use the shared
    // buffers.
    buffers_->busy = false;
    throw;
  }
}

ParsedText::~ParsedText() {
  // Above kRetainedTextSize, parsers and buffer are released so one large text does not keep its
  // memory on the thread.
  if (text_.size() > kRetainedTextSize) {
    buffers_->dom = simdjson::dom::parser{};
    buffers_->on_demand = simdjson::ondemand::parser{};
    buffers_->padded.reset();
    buffers_->padded_capacity = 0;
  }
  buffers_->busy = false;
}

bool ParsedText::start_on_demand(simdjson::ondemand::value& root) {
  const simdjson::padded_string_view view(buffers_->padded.get(), text_.size(),
                                          buffers_->padded_capacity);
  // The on-demand parser reads the same padded copy with its real capacity, so no second copy is
  // made.
  if (buffers_->on_demand.iterate(view).get(document_)) return false;
  return !document_.get_value().get(root);
}

std::size_t root_offset(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
    ++i;
  }
  return i;
}

namespace {

std::string describe_root(std::string_view text) {
  std::string_view value = text.substr(root_offset(text));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\n' ||
                            value.back() == '\r')) {
    value.remove_suffix(1);
  }
  if (value.empty()) return "nothing";
  switch (value.front()) {
    case '{':
      return "map";
    case '[':
      return "sequence";
    case 'n':
      return "null";
    case 't':
      return "boolean `true`";
    case 'f':
      return "boolean `false`";
    case '"': {
      const auto parsed = nlohmann::json::parse(value, nullptr, false);
      // A string literal that nlohmann cannot parse is described as just "string".
      if (!parsed.is_string()) return "string";
      return "string " + shown_string(parsed.get_ref<const std::string&>());
    }
    default: {
      const NumberValue n = parse_number_text(value);
      if (n.form == NumberValue::Form::Float) return "floating point `" + float_text(n.d) + "`";
      return "integer `" + integer_text(n) + "`";
    }
  }
}

}  // namespace

ReadError root_error(std::string_view text, std::string_view expected, bool with_position) {
  std::string message =
      "invalid type: " + describe_root(text) + ", expected " + std::string(expected);
  if (with_position) message += position_suffix(text, root_offset(text));
  return ReadError{ReadError::Kind::Data, {}, std::move(message)};
}

ReadError data_error(const ParsedText& parsed, const Failure& failure, std::string path,
                     bool with_position) {
  // An empty failure message falls back to a generic one.
  std::string message = failure.message.empty() ? "unreadable JSON value" : failure.message;
  if (with_position && failure.at != nullptr) {
    // failure.at points into the padded copy, so subtracting base() gives the byte offset in the
    // text.
    message += position_suffix(parsed.text(), static_cast<std::size_t>(failure.at - parsed.base()));
  }
  return ReadError{ReadError::Kind::Data, std::move(path), std::move(message)};
}

ReadError resource_error(const std::exception& e) {
  return ReadError{
      ReadError::Kind::Data, {}, std::string("could not read the JSON text: ") + e.what()};
}

ReadError syntax_error(std::string_view text, const SyntaxFault& fault) {
  return ReadError{
      ReadError::Kind::Syntax, {}, fault.message + position_suffix(text, fault.offset)};
}

}  // namespace json_detail

namespace {

template <typename T>
std::expected<T, ReadError> read_record(std::string_view json_text, std::string_view expected) {
  try {
    T out;
    auto error = json_detail::read_text(json_text, expected, true, [&](auto& reader, auto& value) {
      // Each call starts from a default record, so members read by an earlier call do not carry
      // over.
      out = T{};
      return reader.read(value, out);
    });
    if (error) return std::unexpected(std::move(*error));
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(json_detail::resource_error(e));
  }
}

}  // namespace

std::expected<LayoutSnapshot, ReadError> read_layout_snapshot(std::string_view json_text) {
  return read_record<LayoutSnapshot>(json_text, "struct LayoutSnapshot");
}

std::expected<DeviceLocator, ReadError> read_device_locator(std::string_view json_text) {
  return read_record<DeviceLocator>(json_text, "struct DeviceLocator");
}

}  // namespace tessaframe::core
