// The window-id parser on any text, and on ids made by make_window_id from
// the input's two halves: an id we made must read back to its application
// and title.
#include <cstdlib>

#include "core/window_id.hpp"
#include "fuzz_support.hpp"

namespace {

// The reader trims the application and splits at the first ':', so only a
// name without colons or outer blanks is expected back unchanged.
bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c <= ' ' || c > '~' || c == ':') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaframe::core;
  const std::string_view text = tessaframe::fuzz::as_text(data, size);
  if (const auto parsed = decode_window_id(text); parsed && parsed->app_name.empty()) std::abort();

  const auto split = text.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view app = text.substr(0, split);
  const std::string_view title = text.substr(split + 1);
  const std::string id = make_window_id(app, title, size);
  const auto back = decode_window_id(id);
  if (plain_name(app) &&
      (!back || back->app_name != app || back->title != display_title(title))) {
    std::abort();
  }
  return 0;
}
