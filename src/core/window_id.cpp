/*
 * Builds and reads back window ids of the form app:title:index. make_window_id joins the three
 * parts and puts display_title's "Untitled" in place of a blank title. decode_window_id splits on
 * the first and the last colon, so a title may hold colons of its own. window_id_index parses only
 * the text after the last colon.
 */
#include "core/window_id.hpp"

#include <charconv>

#include "util/text.hpp"

namespace tessaframe::core {

std::string display_title(std::string_view title) {
  return util::is_blank(title) ? std::string("Untitled") : std::string(title);
}

std::string make_window_id(std::string_view app_name, std::string_view title, std::size_t index) {
  std::string id(app_name);
  id += ':';
  id += display_title(title);
  id += ':';
  id += std::to_string(index);
  return id;
}

std::optional<WindowId> decode_window_id(std::string_view window_id) {
  const std::size_t first = window_id.find(':');
  const std::size_t last = window_id.rfind(':');
  // With fewer than two colons there is no title field to cut. For example "a:b" has first ==
  // last.
  if (first == std::string_view::npos || first == last) return std::nullopt;
  const std::string_view app = util::trim(window_id.substr(0, first));
  if (app.empty()) return std::nullopt;
  // For "Ed:x:y:3", first is 2 and last is 6, so the title is substr(3, 3), which gives "x:y".
  return WindowId{std::string(app), std::string(window_id.substr(first + 1, last - first - 1))};
}

std::optional<std::size_t> window_id_index(std::string_view window_id) {
  const std::size_t last = window_id.rfind(':');
  if (last == std::string_view::npos || last + 1 == window_id.size()) return std::nullopt;
  const std::string_view digits = window_id.substr(last + 1);
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // from_chars accepts no sign or space, and a value too large for size_t fails with
  // result_out_of_range. Trailing non-digits, as in "3a", leave end short of the text and also
  // give nothing.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

}  // namespace tessaframe::core
