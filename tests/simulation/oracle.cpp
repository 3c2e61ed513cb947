#include "simulation/oracle.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaframe::simulation {

namespace {

using json = nlohmann::json;
using platform::ax::Rect;
using std::chrono::milliseconds;

// How far a window may stand from where the reply says it was put.
constexpr std::int32_t kTolerance = 2;
// The strip along a window's top that a display must show for the window
// to count as reachable: where its title bar is.
constexpr std::int32_t kStripWidth = 40;
constexpr std::int32_t kStripHeight = 20;
constexpr milliseconds kMessagingTimeout{1000};

std::string rect_text(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

std::optional<Rect> rect_of(const json& value) {
  if (!value.is_object()) return std::nullopt;
  return Rect{value["x"].get<std::int32_t>(), value["y"].get<std::int32_t>(),
              value["w"].get<std::int32_t>(), value["h"].get<std::int32_t>()};
}

bool near(std::int32_t a, std::int32_t b) { return std::abs(a - b) <= kTolerance; }

// A size of 0 was never read: only the position was applied.
bool stands_at(const Rect& window, const Rect& target) {
  if (!near(window.x, target.x) || !near(window.y, target.y)) return false;
  if (target.width == 0 && target.height == 0) return true;
  return near(window.width, target.width) && near(window.height, target.height);
}

bool top_strip_shown(const Rect& w, const std::vector<Rect>& displays) {
  const std::int32_t need_w = std::min(kStripWidth, w.width);
  const std::int32_t need_h = std::min(kStripHeight, w.height);
  for (const Rect& d : displays) {
    const std::int64_t left = std::max<std::int64_t>(w.x, d.x);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{w.x} + w.width,
                                                      std::int64_t{d.x} + d.width);
    const std::int64_t top = std::max<std::int64_t>(w.y, d.y);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{w.y} + kStripHeight,
                                                       std::int64_t{d.y} + d.height);
    if (right - left >= need_w && bottom - top >= need_h) return true;
  }
  return false;
}

Failure failure(std::string check, std::string detail) {
  return Failure{std::move(check), std::move(detail)};
}

std::string title_of(const json& outcome) { return outcome.value("title", ""); }

// Checks every outcome of a recall against the desktop after the reply.
std::optional<Failure> check_outcomes(const Observation& seen, const json& data) {
  const json outcomes = data.value("outcomes", json::array());
  std::set<platform::sim::NodeId> open_before;
  for (const WindowView& w : seen.before) {
    if (w.open) open_before.insert(w.node);
  }
  std::set<std::string> appeared;  // titles of windows that opened while the command ran
  std::map<std::string, std::size_t> closed_on_desktop;
  for (std::size_t i = 0; i < seen.after.size(); ++i) {
    const WindowView& w = seen.after[i];
    const bool was_open = open_before.contains(w.node);
    const bool new_window = i >= seen.before.size() || (!seen.before[i].open && w.open);
    if (new_window) appeared.insert(w.title);
    if ((was_open || i >= seen.before.size()) && !w.open) ++closed_on_desktop[w.title];
  }
  std::set<std::string> failed_titles;
  std::map<std::string, std::size_t> closed_in_reply;
  for (const json& o : outcomes) {
    if (o.value("action", "") == "failed") failed_titles.insert(title_of(o));
    if (o.value("action", "") == "closed") ++closed_in_reply[title_of(o)];
  }
  for (const auto& [title, count] : closed_in_reply) {
    if (closed_on_desktop[title] < count) {
      return failure("outcome_closed_is_gone",
                     std::to_string(count) + " window(s) \"" + title + "\" reported closed, " +
                         std::to_string(closed_on_desktop[title]) + " closed on the desktop");
    }
  }
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const json& o = outcomes[i];
    const std::string action = o.value("action", "");
    const std::string title = title_of(o);
    // A later outcome for the same title may have moved the same window.
    bool later_same = false;
    for (std::size_t j = i + 1; j < outcomes.size(); ++j) {
      if (title_of(outcomes[j]) == title) later_same = true;
    }
    if (later_same) continue;
    // A window of that title came or went by itself meanwhile (a press of
    // before taking effect late): the desktop no longer shows what the
    // command did.
    if (appeared.contains(title) || closed_on_desktop[title] > closed_in_reply[title]) continue;
    std::vector<const WindowView*> open;
    for (const WindowView& w : seen.after) {
      if (w.open && w.title == title) open.push_back(&w);
    }
    if (action == "placed" || action == "relocated" || action == "shown") {
      const auto applied = rect_of(o["bounds_applied"]);
      const bool found = std::any_of(open.begin(), open.end(), [&](const WindowView* w) {
        return !w->minimized && (!applied || stands_at(w->bounds, *applied));
      });
      if (!found) {
        return failure("outcome_agrees_with_desktop",
                       "\"" + title + "\" reported " + action +
                           (applied ? " at " + rect_text(*applied) : "") +
                           ", but no shown window of that title stands there");
      }
      if (applied) {
        for (const WindowView* w : open) {
          if (!stands_at(w->bounds, *applied)) continue;
          if (!top_strip_shown(w->bounds, seen.displays_before) &&
              !top_strip_shown(w->bounds, seen.displays_after)) {
            return failure("placed_on_a_display", "\"" + title + "\" placed at " +
                                                      rect_text(w->bounds) +
                                                      ", where no display shows its title bar");
          }
        }
      }
    } else if (action == "hidden") {
      if (std::none_of(open.begin(), open.end(), [](const WindowView* w) { return w->minimized; })) {
        return failure("outcome_agrees_with_desktop",
                       "\"" + title + "\" reported hidden, but no window of that title is minimized");
      }
    } else if (action == "needs_opening") {
      // Only a reliable listing can tell; a window whose close failed is
      // not the recall's doing.
      if (!seen.quiet || failed_titles.contains(title)) continue;
      if (!open.empty()) {
        return failure("needs_opening_is_not_open",
                       "\"" + title + "\" reported needs_opening, but it is open at " +
                           rect_text(open.front()->bounds));
      }
    }
  }
  return std::nullopt;
}

std::string folded(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An opening touches one window: the one its press opened, or, when no
// window opened, the one of the asked title it names. Any other window that
// was open before and moved, was resized or changed its minimized state is
// another instance's (or another application's) window.
std::optional<Failure> check_opening_touches_its_window(const Observation& seen) {
  const json& payload = seen.envelope.at("payload");
  const std::string asked = folded(payload.value("title", ""));
  bool opened = false;
  std::vector<std::pair<const WindowView*, const WindowView*>> changed;
  for (std::size_t i = 0; i < seen.after.size(); ++i) {
    const WindowView& now = seen.after[i];
    if (i >= seen.before.size() || !seen.before[i].open) {
      opened = opened || now.open;
      continue;
    }
    const WindowView& was = seen.before[i];
    if (now.open && (!(now.bounds == was.bounds) || now.minimized != was.minimized)) {
      changed.emplace_back(&was, &now);
    }
  }
  for (const auto& [was, now] : changed) {
    const bool named = !opened && changed.size() == 1 && folded(now->title) == asked;
    if (named) continue;
    return failure("opening_touches_its_window",
                   "open_plugin_window for \"" + payload.value("title", "") + "\" changed \"" +
                       now->title + "\" (" + rect_text(was->bounds) + " -> " +
                       rect_text(now->bounds) + (now->minimized ? ", minimized" : "") + ")" +
                       (opened ? ", a window it did not open" : ""));
  }
  return std::nullopt;
}

std::int64_t overlap_area(const Rect& a, const Rect& b) {
  const std::int64_t w =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) -
      std::max<std::int64_t>(a.x, b.x);
  const std::int64_t h =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) -
      std::max<std::int64_t>(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The display whose frame holds most of the window's top strip.
std::optional<std::size_t> holding_display(const Rect& w,
                                           const std::vector<platform::ax::DisplayArea>& displays) {
  const Rect strip{w.x, w.y, std::max(w.width, 1), std::min(std::max(w.height, 1), kStripHeight)};
  std::optional<std::size_t> best;
  std::int64_t most = 0;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const std::int64_t area = overlap_area(strip, displays[i].frame);
    if (area > most) {
      most = area;
      best = i;
    }
  }
  return best;
}

bool inside(const Rect& w, const Rect& area) {
  return w.x >= area.x && w.y >= area.y &&
         std::int64_t{w.x} + w.width <= std::int64_t{area.x} + area.width &&
         std::int64_t{w.y} + w.height <= std::int64_t{area.y} + area.height;
}

// A layout that knows its displays keeps its shape: two windows of one
// display that did not overlap there do not overlap after a recall onto a
// display at least as large. Judged on the desktop, for the displays whose
// windows all lay wholly in their usable part (a window hanging off its
// display has nowhere exact to go).
std::optional<Failure> check_shape_kept(const Observation& seen, const json& data) {
  if (!seen.layout || !seen.layout->displays || !seen.quiet) return std::nullopt;
  const std::vector<platform::ax::DisplayArea> recorded =
      platform::ax::from_layout_displays(*seen.layout->displays);
  const auto stored_rect = [](const core::LayoutWindowState& w) {
    return Rect{static_cast<std::int32_t>(w.x), static_cast<std::int32_t>(w.y),
                static_cast<std::int32_t>(w.width), static_cast<std::int32_t>(w.height)};
  };
  std::vector<bool> whole(recorded.size(), true);
  for (const core::LayoutWindowState& w : seen.layout->windows) {
    Rect r = stored_rect(w);
    r.width = std::max(r.width, 1);
    r.height = std::max(r.height, 1);
    const auto home = holding_display(r, recorded);
    if (home && !inside(r, platform::ax::usable_part(recorded[*home]))) whole[*home] = false;
  }
  struct Placed {
    std::size_t home, on;
    Rect stored, now;
    platform::sim::NodeId node;
    std::string title;
  };
  std::vector<Placed> placed;
  const json outcomes = data.value("outcomes", json::array());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const json& o = outcomes[i];
    const std::string action = o.value("action", "");
    if (action != "placed" && action != "relocated") continue;
    const std::string title = title_of(o);
    bool later_same = false;
    for (std::size_t j = i + 1; j < outcomes.size(); ++j)
      later_same |= title_of(outcomes[j]) == title;
    const auto asked = rect_of(o["bounds_asked"]);
    const auto applied = rect_of(o["bounds_applied"]);
    if (later_same || !asked || !applied || asked->width < 1 || asked->height < 1) continue;
    const auto home = holding_display(*asked, recorded);
    if (!home || !whole[*home]) continue;
    for (const WindowView& w : seen.after) {
      if (!w.open || w.minimized || w.title != title || !stands_at(w.bounds, *applied)) continue;
      const auto on = holding_display(w.bounds, seen.areas_after);
      if (!on) break;
      const Rect from = platform::ax::usable_part(recorded[*home]);
      const Rect to = platform::ax::usable_part(seen.areas_after[*on]);
      if (to.width >= from.width && to.height >= from.height) {
        placed.push_back({*home, *on, *asked, w.bounds, w.node, title});
      }
      break;
    }
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const Placed& a = placed[i];
      const Placed& b = placed[j];
      if (a.home != b.home || a.on != b.on || a.node == b.node) continue;
      if (overlap_area(a.stored, b.stored) == 0 && overlap_area(a.now, b.now) > 0) {
        return failure("keeps_its_shape", "\"" + a.title + "\" and \"" + b.title +
                                              "\" stored apart at " + rect_text(a.stored) +
                                              " and " + rect_text(b.stored) + " on display " +
                                              std::to_string(a.home) + ", overlap at " +
                                              rect_text(a.now) + " and " + rect_text(b.now));
      }
    }
  }
  return std::nullopt;
}

// The longest a command may keep its own window tasks busy: its budget plus
// one messaging timeout.
milliseconds time_limit(const json& envelope) {
  const std::string command = envelope.value("command", "");
  if (command == "open_plugin_window") {
    const std::int64_t asked = envelope.at("payload").value("wait_timeout_ms", std::int64_t{3000});
    const milliseconds budget(std::clamp<std::int64_t>(asked, 200, 10000));
    // The budget, one last wait for the window (1.2 s), one press and one
    // bounds application, and one messaging timeout.
    return budget + milliseconds(1200) + milliseconds(3000) + kMessagingTimeout;
  }
  // Everything else, and a recall per window task: one operation's own
  // waits (a bounds application's attempts and settling, a wrench's presses
  // and reads) and one timeout.
  return milliseconds(5000) + kMessagingTimeout;
}

}  // namespace

std::optional<Failure> check_reply(const Observation& seen, const json& reply) {
  if (reply.value("status", "") != "ok" && reply.value("status", "") != "error") {
    return failure("reply_shape", "status is " + reply.value("status", json()).dump());
  }
  const std::string command = seen.envelope.value("command", "");
  {
    // A recall is one operation per window: each is bounded, not the sum.
    const bool per_task = command == "recall";
    const milliseconds spent = per_task ? seen.longest_task : seen.task_time;
    const milliseconds limit = time_limit(seen.envelope);
    if (spent > limit) {
      return failure("answers_within_budget",
                     command + (per_task ? " kept one window task busy for " : " kept its window tasks busy for ") +
                         std::to_string(spent.count()) + " ms of virtual time, limit " +
                         std::to_string(limit.count()) + " ms");
    }
  }
  if (reply["status"] != "ok") return std::nullopt;
  const json& data = reply["data"];

  if (command == "preview_recall" && !seen.disturbed) {
    for (std::size_t i = 0; i < seen.before.size() && i < seen.after.size(); ++i) {
      const WindowView& a = seen.before[i];
      const WindowView& b = seen.after[i];
      if (a.open != b.open || a.minimized != b.minimized || !(a.bounds == b.bounds)) {
        // A press from before may still take effect on its own.
        if (seen.quiet) {
          return failure("preview_changes_nothing",
                         "\"" + a.title + "\" changed during a preview: " + rect_text(a.bounds) +
                             " -> " + rect_text(b.bounds));
        }
      }
    }
  }
  if (command == "recall" && !seen.disturbed) {
    if (auto failed = check_outcomes(seen, data)) return failed;
    if (auto failed = check_shape_kept(seen, data)) return failed;
  }
  if (command == "open_plugin_window" && !seen.disturbed && seen.quiet_before) {
    if (auto failed = check_opening_touches_its_window(seen)) return failed;
  }
  // "clicked" says the wrench was driven: pressed (a press the application
  // did not answer counts), or found in the wanted state already.
  if (command == "open_plugin_window" && !seen.disturbed && data.value("clicked", false) &&
      seen.presses_after == seen.presses_before && seen.changes_sent == 0 &&
      seen.target_wrench_on == false) {
    return failure("clicked_means_pressed",
                   "open_plugin_window answered clicked=true, but no press reached the "
                   "application and its wrench is off");
  }
  return std::nullopt;
}

std::optional<Failure> check_preview_foretells(const json& preview, const json& recall) {
  if (preview.value("status", "") != recall.value("status", "")) {
    return failure("preview_foretells_recall",
                   "preview answered " + preview.value("status", "") + ", the recall " +
                       recall.value("status", ""));
  }
  if (preview["status"] != "ok") return std::nullopt;
  json foretold = preview["data"].value("outcomes", json::array());
  json done = recall["data"].value("outcomes", json::array());
  for (json* list : {&foretold, &done}) {
    for (json& o : *list) o.erase("bounds_read");
  }
  if (foretold != done) {
    std::size_t i = 0;
    while (i < foretold.size() && i < done.size() && foretold[i] == done[i]) ++i;
    return failure("preview_foretells_recall",
                   "outcome " + std::to_string(i) + " differs: preview " +
                       (i < foretold.size() ? foretold[i].dump() : "(none)") + ", recall " +
                       (i < done.size() ? done[i].dump() : "(none)"));
  }
  return std::nullopt;
}

}  // namespace tessaframe::simulation
