#include "log/json_text.hpp"
#include "log/log.hpp"

namespace tessaframe::log {

Span::Span(Level level, std::string_view target, std::string_view name,
           std::initializer_list<Field> fields) {
  if (!log::enabled(level, target)) return;
  try {
    std::string rendered = "{";
    for (const Field& field : fields) {
      detail::append_field(rendered, field);
      rendered += ',';
    }
    rendered += "\"name\":";
    detail::append_json_string(rendered, name);
    rendered += '}';
    rendered_ = std::move(rendered);
  } catch (...) {
    // Out of memory: the span stays disabled and its events go out without it.
  }
}

std::string format_line(std::string_view timestamp, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, const Span* span) {
  std::string line;
  line.reserve(160 + message.size() + target.size() + (span ? 2 * span->rendered().size() : 0));
  line += "{\"timestamp\":";
  detail::append_json_string(line, timestamp);
  line += ",\"level\":\"";
  line += detail::level_name(level);
  line += "\",\"fields\":{\"message\":";
  detail::append_json_string(line, message);
  for (const Field& field : fields) {
    line += ',';
    detail::append_field(line, field);
  }
  line += "},\"target\":";
  detail::append_json_string(line, target);
  if (span != nullptr && span->enabled()) {
    // We only ever nest one span, so the span list is that span alone.
    line += ",\"span\":";
    line += span->rendered();
    line += ",\"spans\":[";
    line += span->rendered();
    line += ']';
  }
  line += '}';
  return line;
}

}  // namespace tessaframe::log
