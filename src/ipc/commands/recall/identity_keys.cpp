#include "ipc/commands/recall/identity_keys.hpp"

#include <cstddef>

#include "util/text.hpp"

namespace tessaframe::ipc::commands {
namespace {

bool is_dash(char32_t c) { return c >= 0x2010 && c <= 0x2015; }

// "name" followed by one of these is a label the device or the user put in
// front of the real title ("Name: Synth").
bool is_label_separator(char c) { return c == ' ' || c == ':' || c == ',' || c == '-'; }

// Appends the canonical form of `part` to `out` in one pass: trimmed, name
// label stripped, ASCII lower-cased, dashes folded, white-space runs reduced.
// Titles are keyed once per window on every recall, so no intermediate copies.
void append_canonical_part(std::string& out, std::string_view part) {
  std::string_view text = util::trim(part);
  // The label test looks at the fifth byte: a multi-byte character there (a
  // non-breaking space, say) is not a separator. Separators are not letters,
  // so testing before lower-casing gives the same answer.
  if (text.size() >= 5 && util::equals_ascii_folded(text.substr(0, 4), "name") &&
      is_label_separator(text[4])) {
    text = util::trim(text.substr(5));  // the end is already trimmed
  }

  const std::size_t start = out.size();
  bool in_whitespace_run = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    const char32_t c = byte < 0x80 ? char32_t{byte} : util::decode_utf8(text, pos, length);
    const bool whitespace = byte < 0x80 ? (byte == ' ' || (byte >= '\t' && byte <= '\r'))
                                        : util::is_unicode_whitespace(c);
    if (whitespace) {
      in_whitespace_run = true;
      pos += length;
      continue;
    }
    const bool dash = c == U'-' || is_dash(c);
    // A run becomes one space only between two characters, neither of them a
    // dash: "a - b", "a -b" and "a- b" all give "a-b". Since a run is written
    // only before a character, nothing is left to trim at the end.
    if (in_whitespace_run && out.size() > start && out.back() != '-' && !dash) {
      out.push_back(' ');
    }
    in_whitespace_run = false;
    if (dash) {
      out.push_back('-');
    } else if (length == 1) {
      out.push_back(util::ascii_lower(text[pos]));  // invalid bytes pass through unchanged
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
}

}  // namespace

bool is_plugin_window_title(std::string_view title) {
  return util::trim(title).find('/') != std::string_view::npos;
}

bool is_live_plugin_window(const core::WindowInfo& window) {
  return is_live_app_name(window.app_name) && is_plugin_window_title(window.title);
}

std::string canonicalize_title_key_part(std::string_view part) {
  std::string out;
  append_canonical_part(out, part);
  return out;
}

std::string normalize_plugin_window_title_key(std::string_view title) {
  const std::string_view trimmed = util::trim(title);
  std::string key;
  key.reserve(trimmed.size());
  const std::size_t slash = trimmed.find('/');
  if (slash == std::string_view::npos) {
    append_canonical_part(key, trimmed);
    return key;
  }
  append_canonical_part(key, trimmed.substr(0, slash));
  key.push_back('/');
  append_canonical_part(key, trimmed.substr(slash + 1));
  return key;
}

std::optional<std::string> validate_plugin_window_metadata(const core::LayoutWindowState& window) {
  if (!window.device_locator) return "missing device_locator";
  if (!window.plugin_instance_key || util::is_blank(*window.plugin_instance_key)) {
    return "missing plugin_instance_key";
  }
  if (!window.title_instance_ordinal) return "missing title_instance_ordinal";
  const std::string& device_path_key = window.device_locator->device_path_key;
  if (util::is_blank(device_path_key)) return "device_locator.device_path_key is empty";
  const std::string_view key = util::trim(*window.plugin_instance_key);
  if (key != device_path_key) {
    std::string message = "plugin_instance_key != device_locator.device_path_key (";
    message += key;
    message += " != ";
    message += device_path_key;
    message += ')';
    return message;
  }
  return std::nullopt;
}

}  // namespace tessaframe::ipc::commands
