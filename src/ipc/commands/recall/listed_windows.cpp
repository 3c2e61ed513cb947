/*
 * Answers window lookups from a copied window list instead of the live window system. windows_of
 * picks one listed application for a name and returns the indices of its windows. by_title, or the
 * ordinal branch of find, picks one of those windows. place writes foretold bounds back into the
 * list, and close erases a matched window of the music application. Because find hands out
 * pointers into windows_, a close erases an element and invalidates them, so place and close must
 * be used in step.
 */
#include "ipc/commands/recall/listed_windows.hpp"

#include <utility>

#include "core/music_app.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::commands {

std::optional<std::vector<std::size_t>> ListedWindows::windows_of(std::string_view app_name) const {
  // The asked name is compared trimmed, while the listed name is returned as listed so that the
  // index scan below can match it byte for byte.
  const std::string_view asked = util::trim(app_name);
  // The application the layer would ask (app_element_by_name's rule; a
  // listing carries names only, so the music application is told by its
  // name), and only its windows are looked at.
  const auto first_where = [&](auto matches) -> std::optional<std::string_view> {
    for (const core::WindowInfo& w : windows_) {
      // Windows with a blank application name are skipped, and the first match in listing order
      // wins.
      if (!util::is_blank(w.app_name) && matches(w.app_name)) return w.app_name;
    }
    return std::nullopt;
  };
  std::optional<std::string_view> chosen;
  // When the asked name stands for the music application, the spelling asked is ignored and the
  // first listed name the music application's running-application rule accepts is taken.
  if (core::names_music_app(asked)) {
    chosen = first_where([](std::string_view name) { return core::is_live_running_application(name, ""); });
  } else {
    // The exact pass runs over the whole list before the loose pass, so a loose match listed
    // earlier never shadows an exact match listed later.
    chosen = first_where([&](std::string_view name) { return core::app_name_matches_exactly(name, asked); });
    if (!chosen) {
      chosen = first_where([&](std::string_view name) { return core::app_name_matches_loosely(name, asked); });
    }
  }
  if (!chosen) return std::nullopt;
  std::vector<std::size_t> found;
  // The result always holds at least the window the chosen name came from, and every other listed
  // window with that same name.
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i].app_name == *chosen) found.push_back(i);
  }
  return found;
}

// As find_window_for_title: the exact title, then "Untitled" for a window
// without one, then the title compared case-insensitively.
std::optional<std::size_t> ListedWindows::by_title(const std::vector<std::size_t>& app_windows,
                                                   std::string_view title) const {
  for (const std::size_t i : app_windows) {
    if (windows_[i].title == title) return i;
  }
  // A window really titled "Untitled" was already taken by the exact pass; only then does the name
  // stand for a window with an empty title.
  if (title == "Untitled") {
    for (const std::size_t i : app_windows) {
      if (windows_[i].title.empty()) return i;
    }
  }
  // An empty title was fully covered by the exact pass, so the case-insensitive pass would find
  // nothing new.
  if (title.empty()) return std::nullopt;
  const std::string wanted = util::ascii_lower(title);
  for (const std::size_t i : app_windows) {
    if (util::ascii_lower(windows_[i].title) == wanted) return i;
  }
  return std::nullopt;
}

std::expected<const core::WindowInfo*, std::string> ListedWindows::find(
    std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal) const {
  if (util::is_blank(app_name)) return std::unexpected(std::string("app_name is empty"));
  const auto app_windows = windows_of(app_name);
  if (!app_windows) return std::unexpected("application not found: " + std::string(app_name));
  const std::string not_found = "window not found: " + std::string(title);
  // Without an ordinal the first match is taken, even when several windows share the title.
  if (!ordinal) {
    const auto i = by_title(*app_windows, title);
    if (!i) return std::unexpected(not_found);
    return &windows_[*i];
  }
  // As windows_for_title: the exact title; if none, the trimmed title compared
  // case-insensitively (nothing for a blank title).
  std::vector<std::size_t> same;
  for (const std::size_t i : *app_windows) {
    if (windows_[i].title == title) same.push_back(i);
  }
  const std::string wanted = util::ascii_lower(util::trim(title));
  // The trimmed, lower-cased pass runs only when no window matched exactly. For example, "eq/1 "
  // finds "EQ/1" only if no window is titled "eq/1 " byte for byte.
  if (same.empty() && !wanted.empty()) {
    for (const std::size_t i : *app_windows) {
      if (util::ascii_lower(util::trim(windows_[i].title)) == wanted) same.push_back(i);
    }
  }
  // The ordinal counts from 0 among the matches: with two matches, ordinal 2 is not found.
  if (*ordinal >= same.size()) return std::unexpected(not_found);
  return &windows_[same[*ordinal]];
}

void ListedWindows::place(const core::WindowInfo* window, std::int32_t x, std::int32_t y,
                          std::int32_t width, std::int32_t height) {
  // The index is recovered by pointer arithmetic, so the entry can be written without a
  // const_cast. The pointer must still point into windows_.
  core::WindowInfo& entry = windows_[static_cast<std::size_t>(window - windows_.data())];
  entry.x = x;
  entry.y = y;
  entry.width = width;
  entry.height = height;
}

bool ListedWindows::close(std::string_view title) {
  // Only the music application's windows are searched. One call erases one window, so a title
  // listed twice in a close list takes two calls.
  const auto app_windows = windows_of(core::kLiveLookupName);
  if (!app_windows) return false;
  const auto i = by_title(*app_windows, title);
  if (!i) return false;
  // Erasing shifts every later window down by one, so pointers from an earlier find to those
  // windows no longer name the same window.
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(*i));
  return true;
}

}  // namespace tessaframe::ipc::commands
