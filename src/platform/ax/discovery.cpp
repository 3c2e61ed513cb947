/*
 * Reads applications, windows and their attributes through ax::Api and chooses which application
 * or window a request names. Typed helpers drop any value that failed, is missing or has the wrong
 * type, so callers get an empty handle or nullopt rather than an error code. A lookup runs from
 * the workspace list (running_applications) to an application element and then to its window list,
 * whose entries are retained before use. Title matching tries the exact text first, then maps
 * "Untitled" to windows with an empty title, then compares case-folded text. Permission checks
 * come first in list_windows_native, and the system prompt is claimed through
 * claim_permission_prompt so that it is asked for at most once.
 */
#include "platform/ax/discovery.hpp"

#include <array>

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "core/music_app.hpp"
#include "log/log.hpp"
#include "platform/ax/stall_guard.hpp"
#include "platform/ax/wrench.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::ax {

namespace {

// The attribute's value when it reads with success and has the wanted type.
ax::CfOwned copy_typed(ax::Api& api, ax::Ref element, std::string_view attribute,
                       ax::TypeId wanted) {
  // A null element is answered at once, without crossing to the application.
  if (element == nullptr) return {};
  ax::Copied copied = api.copy_attribute_value(element, attribute);
  if (copied.error != ax::kSuccess || !copied.value) return {};
  // A value of another type is released when copied goes out of scope, so asking for a string
  // attribute as an element gives an empty handle.
  if (api.type_id(copied.value.get()) != wanted) return {};
  return std::move(copied.value);
}

// Reads the windows afresh and returns the first one whose title passes `pred`
// (which sees the title, absent when the window has none).
template <typename Pred>
ax::CfOwned first_window_where(ax::Api& api, ax::Ref app, Pred pred) {
  // The window list is copied anew on each call, so two calls may see different windows. The
  // matched handle is moved out before the rest of the list is released.
  for (ax::CfOwned& window : attribute_ax_elements(api, app, ax::attr::kWindows)) {
    if (pred(attribute_string(api, window.get(), ax::attr::kTitle))) return std::move(window);
  }
  return {};
}

}  // namespace

// --- element helpers ---

std::optional<std::string> cf_type_to_string(ax::Api& api, ax::Ref object) {
  // Only string objects convert, and the text goes through util::sanitize_utf8 before it is
  // returned.
  if (object == nullptr || api.type_id(object) != api.string_type_id()) return std::nullopt;
  auto text = api.string_to_utf8(object);
  if (!text) return std::nullopt;
  return util::sanitize_utf8(*text);
}

std::optional<std::string> attribute_string(ax::Api& api, ax::Ref element,
                                            std::string_view attribute) {
  const ax::CfOwned value = copy_typed(api, element, attribute, api.string_type_id());
  if (!value) return std::nullopt;
  return cf_type_to_string(api, value.get());
}

std::optional<bool> attribute_bool(ax::Api& api, ax::Ref element) {
  // The attribute read is the minimized flag whatever element is passed. The result is absent when
  // the flag cannot be read or is not a boolean.
  const ax::CfOwned value = copy_typed(api, element, ax::attr::kMinimized, api.boolean_type_id());
  if (!value) return std::nullopt;
  return api.boolean_value(value.get());
}

ax::CfOwned attribute_ax_element(ax::Api& api, ax::Ref element, std::string_view attribute) {
  return copy_typed(api, element, attribute, api.element_type_id());
}

std::vector<ax::CfOwned> attribute_ax_elements(ax::Api& api, ax::Ref element,
                                               std::string_view attribute) {
  // An unreadable or non-array attribute gives a null list, which elements_of turns into an empty
  // vector.
  const ax::CfOwned list = copy_typed(api, element, attribute, api.array_type_id());
  return elements_of(api, list.get());
}

std::vector<ax::CfOwned> elements_of(ax::Api& api, ax::Ref list) {
  std::vector<ax::CfOwned> out;
  if (list == nullptr || api.type_id(list) != api.array_type_id()) return out;
  const std::int64_t count = api.array_count(list);
  const ax::TypeId element_type = api.element_type_id();
  // Null or non-element entries are skipped, so the result may be shorter than array_count: an
  // array of three entries with one string in it gives two handles.
  for (std::int64_t i = 0; i < count; ++i) {
    const ax::Ref entry = api.array_value_at(list, i);
    // Entries are lent by the list: take our own reference before it goes.
    if (entry != nullptr && api.type_id(entry) == element_type) {
      out.push_back(ax::CfOwned::retain(api, entry));
    }
  }
  return out;
}

std::optional<ax::Point> position_of(ax::Api& api, ax::Ref element) {
  const ax::CfOwned value = copy_typed(api, element, ax::attr::kPosition, api.value_type_id());
  return point_of(api, value.get());
}

std::optional<ax::Point> point_of(ax::Api& api, ax::Ref value) {
  // Both the object type and the boxed kind are checked, so a size value passed here gives nullopt
  // rather than a misread point.
  if (value == nullptr || api.type_id(value) != api.value_type_id() ||
      api.value_type(value) != ax::ValueType::Point) {
    return std::nullopt;
  }
  return api.value_point(value);
}

std::optional<ax::Size> size_of(ax::Api& api, ax::Ref element) {
  const ax::CfOwned value = copy_typed(api, element, ax::attr::kSize, api.value_type_id());
  // A value-typed attribute that boxes a point instead of a size gives nullopt.
  if (!value || api.value_type(value.get()) != ax::ValueType::Size) return std::nullopt;
  return api.value_size(value.get());
}

WindowState read_window_state(ax::Api& api, ax::Ref window) {
  static constexpr std::array<std::string_view, 4> kAttributes{
      ax::attr::kTitle, ax::attr::kPosition, ax::attr::kSize, ax::attr::kMinimized};
  WindowState state;
  // All four attributes are read in one round trip; the indexes 0 to 3 used below must stay in the
  // order of kAttributes.
  const ax::CopiedMany read = api.copy_multiple_attribute_values(window, kAttributes);
  state.error = read.error;
  // When the call failed or answered a different count, only error is set and every field stays
  // absent.
  if (read.error != ax::kSuccess || read.values.size() != kAttributes.size()) return state;
  const auto value = [&](std::size_t i, ax::TypeId type) -> ax::Ref {
    const ax::Copied& c = read.values[i];
    // Each attribute keeps its own code, so a window whose title read fails still reports its
    // position and size.
    if (c.error != ax::kSuccess || !c.value || api.type_id(c.value.get()) != type) return nullptr;
    return c.value.get();
  };
  state.title = cf_type_to_string(api, value(0, api.string_type_id()));
  if (const ax::Ref p = value(1, api.value_type_id());
      p != nullptr && api.value_type(p) == ax::ValueType::Point) {
    state.position = api.value_point(p);
  }
  if (const ax::Ref s = value(2, api.value_type_id());
      s != nullptr && api.value_type(s) == ax::ValueType::Size) {
    state.size = api.value_size(s);
  }
  // minimized stays absent when the flag is unreadable or not a boolean.
  if (const ax::Ref m = value(3, api.boolean_type_id())) state.minimized = api.boolean_value(m);
  return state;
}

// --- permission ---

void request_ax_permission_prompt_once(ax::Api& api) {
  // One exchange, so that two first callers at once ask only once.
  if (!api.claim_permission_prompt()) return;
  // When the key or the dictionary cannot be made, the function returns without asking, and the
  // claim has already been taken.
  const ax::CfOwned key = api.create_string(ax::kTrustedCheckOptionPrompt);
  if (!key) return;
  const ax::CfOwned options = api.create_dictionary(key.get(), api.boolean_true());
  if (!options) return;
  (void)api.is_process_trusted_with_options(options.get());
}

AxResult<void> ensure_ax_permission(ax::Api& api) {
  // A trusted process passes without touching the prompt. An untrusted one gets a
  // permission-denied error on every call, while the prompt is asked for at most once.
  if (api.is_process_trusted()) return {};
  request_ax_permission_prompt_once(api);
  return std::unexpected(AxError::permission_denied(std::string(kAxPermissionMessage)));
}

void check_ax_permission_on_launch(ax::Api& api) {
  if (api.is_process_trusted()) {
    TF_LOG(log::Level::Info, kAxLogTarget, "[ax] accessibility permission OK");
    return;
  }
  request_ax_permission_prompt_once(api);
  TF_LOG(log::Level::Warn, kAxLogTarget,
         "[ax] accessibility permission not granted \u2014 system prompt requested at launch");
}

// --- discovery ---

std::vector<RunningApplication> running_applications(ax::Api& api) {
  std::vector<RunningApplication> out;
  // This pid is used below to leave the calling process out of the list.
  const auto own = static_cast<std::int32_t>(::getpid());
  const auto listed = api.workspace_running_applications();
  if (!listed) return out;
  for (const auto& entry : *listed) {
    if (!entry) continue;
    // Background-only processes are skipped before their names are even read.
    if (entry->activation_policy == ax::kActivationPolicyProhibited) continue;
    RunningApplication app;
    // A missing name becomes an empty string, so an entry without a localized name is dropped by
    // the blank check below.
    app.localized_name = util::sanitize_utf8(entry->localized_name.value_or(""));
    app.bundle_identifier = util::sanitize_utf8(entry->bundle_identifier.value_or(""));
    app.pid = entry->process_identifier;
    if (app.pid <= 0 || util::is_blank(app.localized_name)) continue;
    // The helper itself (its status item is a user-visible application): its
    // main thread may be the one waiting for this listing (the export runs
    // there), and asking it over Accessibility would stall until the timeout.
    if (app.pid == own) continue;
    app.is_active = entry->is_active;
    out.push_back(std::move(app));
  }
  return out;
}

namespace {

const RunningApplication* live_among(const std::vector<RunningApplication>& apps) {
  for (const RunningApplication& app : apps) {
    // When several running applications qualify, the first in workspace order wins.
    if (core::is_live_running_application(app.localized_name, app.bundle_identifier)) return &app;
  }
  return nullptr;
}

// The application a lookup by `asked` (trimmed, not blank) takes, or null.
const RunningApplication* application_named(const std::vector<RunningApplication>& apps,
                                            std::string_view asked) {
  // The music application is the process find_live_pid identifies: an
  // "Olive" or "Deliveries" started earlier must not get its closes and
  // placements.
  if (core::names_music_app(asked)) return live_among(apps);
  // Exact matches are tried across every application before any loose match, so an exact name
  // later in the list beats a loose one earlier.
  for (const RunningApplication& app : apps) {
    if (core::app_name_matches_exactly(app.localized_name, asked)) return &app;
  }
  for (const RunningApplication& app : apps) {
    if (core::app_name_matches_loosely(app.localized_name, asked)) return &app;
  }
  return nullptr;
}

}  // namespace

std::optional<std::int32_t> find_live_pid(ax::Api& api) {
  const std::vector<RunningApplication> apps = running_applications(api);
  if (const RunningApplication* live = live_among(apps)) return live->pid;
  return std::nullopt;
}

AxResult<ax::CfOwned> app_element_by_name(ax::Api& api, std::string_view app_name) {
  // The trimmed name drives the lookup, while the error texts quote the name exactly as it was
  // given.
  const std::string_view trimmed = util::trim(app_name);
  if (trimmed.empty()) return std::unexpected(AxError::failed("app_name is empty"));
  const std::vector<RunningApplication> apps = running_applications(api);
  const RunningApplication* app = application_named(apps, trimmed);
  if (app == nullptr) {
    return std::unexpected(AxError::not_found("application not found: " + std::string(app_name)));
  }
  // The pid may have exited since the workspace listing was read, which surfaces here as an empty
  // element.
  ax::CfOwned element = api.create_application(app->pid);
  if (!element) {
    return std::unexpected(
        AxError::failed("failed to create AX application element for " + std::string(app_name)));
  }
  return element;
}

std::optional<bool> application_hidden(ax::Api& api, ax::Ref app) {
  const ax::CfOwned hidden = copy_typed(api, app, ax::attr::kHidden, api.boolean_type_id());
  if (!hidden) return std::nullopt;
  return api.boolean_value(hidden.get());
}

LiveShowing live_showing(ax::Api& api, ax::Ref live) {
  // Only a hidden flag that reads true counts; an unreadable flag falls through to the window
  // check.
  if (application_hidden(api, live) == true) return LiveShowing::kHidden;
  const ax::Copied listed = api.copy_attribute_value(live, ax::attr::kWindows);
  // A list that cannot be read says nothing: the operation goes on and meets
  // what it meets.
  if (listed.error != ax::kSuccess || !listed.value ||
      api.type_id(listed.value.get()) != api.array_type_id()) {
    return LiveShowing::kShown;
  }
  // A list that reads correctly but has zero entries means no window on this desktop.
  return api.array_count(listed.value.get()) > 0 ? LiveShowing::kShown : LiveShowing::kNoWindows;
}

AxResult<void> require_live_shown(ax::Api& api, ax::Ref live, std::string_view what) {
  switch (live_showing(api, live)) {
    case LiveShowing::kShown:
      return {};
    case LiveShowing::kHidden:
      TF_LOG(log::Level::Warn, kAxLogTarget, "[ax_live_hidden] Live is hidden",
             {"command", what}, {"showing", "hidden"});
      return std::unexpected(AxError::failed(
          "live_hidden: Live is hidden; show Live (or let the device bring it to the front) and "
          "try again"));
    case LiveShowing::kNoWindows:
      TF_LOG(log::Level::Warn, kAxLogTarget,
             "[ax_live_hidden] Live lists no windows on this desktop",
             {"command", what}, {"showing", "no_windows"});
      return std::unexpected(AxError::failed(
          "live_windows_not_shown: Live shows no window on this desktop (on another Space or in "
          "full screen); bring its window to this desktop and try again"));
  }
  return {};
}

AxResult<void> require_live_shown(ax::Api& api) {
  const auto pid = find_live_pid(api);
  // With no Live running, or no element for it, the check passes because there is nothing to
  // inspect.
  if (!pid) return {};
  const ax::CfOwned live = api.create_application(*pid);
  if (!live) return {};
  return require_live_shown(api, live.get(), "recall");
}

std::vector<ax::CfOwned> windows_for_title(ax::Api& api, ax::Ref app, std::string_view title) {
  std::vector<ax::CfOwned> exact;
  // Every window whose title is exactly equal is kept, in list order; a window with no title
  // attribute never matches here.
  for (ax::CfOwned& window : attribute_ax_elements(api, app, ax::attr::kWindows)) {
    if (attribute_string(api, window.get(), ax::attr::kTitle) == title) {
      exact.push_back(std::move(window));
    }
  }
  if (!exact.empty()) return exact;

  // Only when nothing matched exactly are trimmed, ASCII-lowercased titles compared, so " Mix "
  // finds "mix". The window list is read a second time for this pass.
  const std::string wanted = util::ascii_lower(util::trim(title));
  std::vector<ax::CfOwned> loose;
  // A blank title asks for nothing in the loose pass.
  if (wanted.empty()) return loose;
  for (ax::CfOwned& window : attribute_ax_elements(api, app, ax::attr::kWindows)) {
    const auto t = attribute_string(api, window.get(), ax::attr::kTitle);
    if (t && util::ascii_lower(util::trim(*t)) == wanted) loose.push_back(std::move(window));
  }
  return loose;
}

ax::CfOwned find_window_for_title(ax::Api& api, ax::Ref app, std::string_view title) {
  // The exact title is tried over the whole list before any looser rule, so a window titled
  // "Untitled" literally is preferred to one with an empty title.
  if (auto w = first_window_where(api, app, [&](const auto& t) { return t == title; })) return w;
  // Window ids call a window without a title "Untitled"; map that back. A
  // window with no title attribute at all is not meant.
  if (title == "Untitled") {
    if (auto w = first_window_where(api, app, [](const auto& t) { return t && t->empty(); })) {
      return w;
    }
  }
  // An empty title matches only exactly. The case-folded pass below lowercases without trimming,
  // unlike windows_for_title.
  if (title.empty()) return {};
  const std::string wanted = util::ascii_lower(title);
  return first_window_where(api, app,
                            [&](const auto& t) { return t && util::ascii_lower(*t) == wanted; });
}

ax::CfOwned find_window_for_title_ordinal(ax::Api& api, ax::Ref app, std::string_view title,
                                          std::size_t ordinal) {
  std::vector<ax::CfOwned> windows = windows_for_title(api, app, title);
  // The ordinal counts from zero over the matches of windows_for_title: titles "A", "B", "A" with
  // ordinal 1 give the third window.
  if (ordinal >= windows.size()) return {};
  return std::move(windows[ordinal]);
}

// Applies the rules of find_window_for_title to titles already read, and answers an index into
// titles instead of a window.
std::optional<std::size_t> choose_for_title(std::span<const std::optional<std::string>> titles,
                                            std::string_view title) {
  const auto first_where = [&](const auto& matches) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      if (matches(titles[i])) return i;
    }
    return std::nullopt;
  };
  if (auto i = first_where([&](const auto& t) { return t == title; })) return i;
  if (title == "Untitled") {
    if (auto i = first_where([](const auto& t) { return t && t->empty(); })) return i;
  }
  if (title.empty()) return std::nullopt;
  const std::string wanted = util::ascii_lower(title);
  return first_where([&](const auto& t) { return t && util::ascii_lower(*t) == wanted; });
}

std::optional<std::size_t> choose_for_title_ordinal(
    std::span<const std::optional<std::string>> titles, std::string_view title,
    std::size_t ordinal) {
  // Mirrors windows_for_title. Titles "A", "a ", "A" with title "A" and ordinal 1 give index 2;
  // with title "a" no exact match exists, the trimmed lowercase pass collects 0, 1 and 2, and
  // ordinal 1 gives index 1.
  std::vector<std::size_t> exact;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] == title) exact.push_back(i);
  }
  if (exact.empty()) {
    const std::string wanted = util::ascii_lower(util::trim(title));
    if (wanted.empty()) return std::nullopt;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      if (titles[i] && util::ascii_lower(util::trim(*titles[i])) == wanted) exact.push_back(i);
    }
  }
  if (ordinal >= exact.size()) return std::nullopt;
  return exact[ordinal];
}

ax::CfOwned choose_main_live_window(ax::Api& api, ax::Ref app, const WrenchMatch& match) {
  const auto plugin_titled = [&](ax::Ref window) {
    const auto title = attribute_string(api, window, ax::attr::kTitle);
    return title && title->find('/') != std::string::npos;
  };
  // Plug-in windows carry "/" in their titles, and a focused one may be the
  // application's main window. A set's name may carry one too: then the
  // wrenches tell.
  if (ax::CfOwned own = attribute_ax_element(api, app, ax::attr::kMainWindow);
      own && !plugin_titled(own.get())) {
    return own;
  }
  // Past the application's own main window, the choice is made among the listed windows, and none
  // listed means no result.
  std::vector<ax::CfOwned> windows = attribute_ax_elements(api, app, ax::attr::kWindows);
  if (windows.empty()) return {};
  // Next comes the first window for which holds_wrench_checkbox holds with match, whether or not
  // its title has a "/".
  for (ax::CfOwned& window : windows) {
    if (holds_wrench_checkbox(api, window.get(), match)) return std::move(window);
  }
  // Starting below zero lets a window with zero or unreadable size still be chosen, and negative
  // sides count as zero. Sizes 800x600 and 1200x900 give areas 480000 and 1080000, so the second
  // window wins.
  double best_area = -1.0;
  std::size_t best = windows.size();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (plugin_titled(windows[i].get())) continue;
    double area = 0.0;
    if (const auto size = size_of(api, windows[i].get())) {
      area = std::max(size->width, 0.0) * std::max(size->height, 0.0);
    }
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  // When every window has a plug-in title, best stays at windows.size() and the first window is
  // returned.
  return std::move(windows[best < windows.size() ? best : 0]);
}

AxResult<std::vector<AxWindowInfo>> list_windows_native(ax::Api& system) {
  // Without permission the whole listing fails; no application is asked anything.
  if (auto gate = ensure_ax_permission(system); !gate) {
    return std::unexpected(std::move(gate.error()));
  }
  std::vector<AxWindowInfo> out;
  for (const RunningApplication& app : running_applications(system)) {
    if (util::is_blank(app.localized_name)) continue;
    // One guard per application: one that does not answer costs one timeout
    // and leaves the others listed.
    StallGuard guard(system);
    // This application's calls all go through the guard as the Api.
    ax::Api& api = guard;
    const ax::CfOwned element = api.create_application(app.pid);
    if (!element) continue;
    const std::vector<ax::CfOwned> windows =
        attribute_ax_elements(api, element.get(), ax::attr::kWindows);
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const ax::Ref window = windows[i].get();
      AxWindowInfo info;
      info.app_name = app.localized_name;
      const WindowState state = read_window_state(api, window);
      info.title = state.title.value_or("");
      if (state.position) {
        info.x = state.position->x;
        info.y = state.position->y;
      }
      if (state.size) {
        info.width = state.size->width;
        info.height = state.size->height;
      }
      // Only a minimized state that reads true hides a window.
      info.visible = state.minimized != std::optional<bool>(true);
      // Only the first listed window of the active application is marked focused.
      info.focused = i == 0 && app.is_active;
      out.push_back(std::move(info));
    }
  }
  return out;
}

}  // namespace tessaframe::platform::ax
