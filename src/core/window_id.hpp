// Window ids: "{app}:{title}:{index}", built afresh on every listing and read
// back to (application, title) by every command that names a window. The one
// home of that format. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaframe::core {

struct WindowId {
  std::string app_name;  // trimmed, never empty
  std::string title;     // as written, may be empty or hold colons

  bool operator==(const WindowId&) const = default;
};

// "{app}:{title}:{index}", with "Untitled" standing in for a blank title.
std::string make_window_id(std::string_view app_name, std::string_view title, std::size_t index);
// The title a listing shows: "Untitled" for a blank one, else as it is.
std::string display_title(std::string_view title);

// (application, title) from an id: the application is the text before the
// first ":", trimmed, and must not be blank; the title runs strictly between
// the first and the last ":"; the index is never read. Nothing for fewer than
// two colons or a blank application.
std::optional<WindowId> decode_window_id(std::string_view window_id);

// The index after the last ":" (the window's place in the listing that built
// the id), for telling same-titled windows of one listing apart. Nothing when
// it is not a plain decimal number.
std::optional<std::size_t> window_id_index(std::string_view window_id);

}  // namespace tessaframe::core
