#include "platform/ax/wrench.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/permission_gate.hpp"
#include "platform/ax/press.hpp"
#include "platform/ax/stall_guard.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::ax {

namespace {

using namespace std::chrono_literals;

constexpr auto kAfterPress = 350ms;
constexpr auto kBeforeRetry = 200ms;
constexpr auto kAfterRaise = 80ms;
constexpr double kUnplaced = std::numeric_limits<double>::infinity();

const char* bit(bool b) { return b ? "1" : "0"; }

std::optional<ax::Point> centre_of(ax::Api& api, ax::Ref element) {
  const auto p = position_of(api, element);
  const auto s = size_of(api, element);
  if (!p || !s) return std::nullopt;
  return ax::Point{p->x + s->width / 2, p->y + s->height / 2};
}

// Candidates nearest the anchor first (stable); without an anchor, tree order.
void sort_by_distance(ax::Api& api, std::vector<ax::CfOwned>& candidates,
                      const std::optional<ax::Point>& anchor) {
  if (!anchor) return;
  std::vector<std::pair<double, std::size_t>> keyed;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto c = centre_of(api, candidates[i].get());
    keyed.emplace_back(c ? std::hypot(c->x - anchor->x, c->y - anchor->y) : kUnplaced, i);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ax::CfOwned> sorted;
  for (const auto& [distance, i] : keyed) sorted.push_back(std::move(candidates[i]));
  candidates = std::move(sorted);
}

bool is_wrench_role(const std::optional<std::string>& role) {
  return role == ax::role::kButton || role == ax::role::kCheckBox;
}

bool names_plugin_window(std::string_view title, std::string_view description,
                         std::string_view help, std::string_view value) {
  const std::string lower = util::ascii_lower(std::string(title) + " " + std::string(description) +
                                              " " + std::string(help) + " " + std::string(value));
  return util::contains(lower, "plug-in window") || util::contains(lower, "plugin window");
}

// The reads that count a window's wrench check boxes. A device's index counts
// every wrench from the left, so a read that failed can make box `n` another
// device's: such reads are remembered. An answer that the attribute has no
// value is an answer; so is "unsupported", except for a role or a position,
// which every element has.
class WrenchCount {
 public:
  explicit WrenchCount(ax::Api& api) : api_(api) {}

  bool in_doubt() const { return in_doubt_; }

  // Wrench check boxes under `element`, parents before children, down to `max_depth`.
  void collect(ax::Ref element, std::vector<ax::CfOwned>& out, int depth, int max_depth) {
    if (depth > max_depth) return;
    if (text(element, ax::attr::kRole) == ax::role::kCheckBox &&
        names_plugin_window(text(element, ax::attr::kTitle).value_or(""),
                            text(element, ax::attr::kDescription).value_or(""),
                            text(element, ax::attr::kHelp).value_or(""),
                            text(element, ax::attr::kValue).value_or(""))) {
      out.push_back(ax::CfOwned::retain(api_, element));
    }
    for (const ax::CfOwned& child : children(element)) {
      collect(child.get(), out, depth + 1, max_depth);
    }
  }

  std::optional<ax::Point> position(ax::Ref element) {
    return point_of(api_, read(element, ax::attr::kPosition).value.get());
  }

 private:
  ax::Copied read(ax::Ref element, std::string_view attribute) {
    ax::Copied copied = api_.copy_attribute_value(element, attribute);
    const bool every_element_has_it =
        attribute == ax::attr::kRole || attribute == ax::attr::kPosition;
    if (copied.error != ax::kSuccess && copied.error != ax::kErrorNoValue &&
        (copied.error != ax::kErrorAttributeUnsupported || every_element_has_it)) {
      in_doubt_ = true;
    }
    if (copied.error != ax::kSuccess) copied.value = {};
    return copied;
  }

  std::optional<std::string> text(ax::Ref element, std::string_view attribute) {
    return cf_type_to_string(api_, read(element, attribute).value.get());
  }

  std::vector<ax::CfOwned> children(ax::Ref element) {
    return elements_of(api_, read(element, ax::attr::kChildren).value.get());
  }

  ax::Api& api_;
  bool in_doubt_ = false;
};

// Walks from the focused element of `root` up through its ancestors, handing
// each level's wrenches (nearest the focused control first) to `take` until it
// says it is done.
template <typename Take>
void walk_near_focused(ax::Api& api, ax::Ref root, bool with_buttons, Take take) {
  ax::CfOwned level = attribute_ax_element(api, root, ax::attr::kFocusedUIElement);
  if (!level) return;
  const auto anchor = centre_of(api, level.get());
  for (int i = 0; i < kFocusAncestorLevels && level; ++i) {
    std::vector<ax::CfOwned> found;
    if (with_buttons) {
      collect_wrenches(api, level.get(), found, 0);
    } else {
      WrenchCount(api).collect(level.get(), found, 0, kWrenchDepth);
    }
    if (!found.empty()) {
      sort_by_distance(api, found, anchor);
      if (take(found)) return;
    }
    level = attribute_ax_element(api, level.get(), ax::attr::kParent);
  }
}

}  // namespace

std::optional<std::uint32_t> choose_wrench_index(std::optional<std::uint32_t> position,
                                                 std::optional<std::uint32_t> leaf) {
  if (position && *position < kUnknownWrenchPosition) return position;
  return leaf;
}

bool is_wrench_control(ax::Api& api, ax::Ref element) {
  if (!is_wrench_role(attribute_string(api, element, ax::attr::kRole))) return false;
  const auto text = [&](std::string_view attribute) {
    return attribute_string(api, element, attribute).value_or("");
  };
  return names_plugin_window(text(ax::attr::kTitle), text(ax::attr::kDescription),
                             text(ax::attr::kHelp), text(ax::attr::kValue));
}

void collect_wrenches(ax::Api& api, ax::Ref element, std::vector<ax::CfOwned>& out, int depth) {
  if (depth > kWrenchDepth) return;
  if (is_wrench_control(api, element)) out.push_back(ax::CfOwned::retain(api, element));
  for (const ax::CfOwned& child : attribute_ax_elements(api, element, ax::attr::kChildren)) {
    collect_wrenches(api, child.get(), out, depth + 1);
  }
}

NthWrench find_nth_wrench_checkbox(ax::Api& api, ax::Ref main_window, std::size_t n) {
  WrenchCount count(api);
  std::vector<ax::CfOwned> boxes;
  count.collect(main_window, boxes, 0, kWrenchCheckboxDepth);
  NthWrench out;
  out.counted = boxes.size();
  std::vector<std::pair<double, std::size_t>> keyed;
  if (n < boxes.size() && !count.in_doubt()) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const auto p = count.position(boxes[i].get());
      keyed.emplace_back(p ? p->x : kUnplaced, i);
    }
  }
  out.in_doubt = count.in_doubt();
  if (out.in_doubt || n >= boxes.size()) return out;
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out.wrench = std::move(boxes[keyed[n].second]);
  return out;
}

ax::CfOwned find_wrench_near_focused(ax::Api& api, ax::Ref root) {
  ax::CfOwned nearest;
  walk_near_focused(api, root, false, [&](std::vector<ax::CfOwned>& found) {
    nearest = std::move(found.front());
    return true;
  });
  return nearest;
}

PressAnswer click_wrench_near_focused(ax::Api& api, ax::Ref root,
                                      std::optional<std::chrono::milliseconds> press_timeout) {
  PressAnswer pressed = PressAnswer::kRefused;
  walk_near_focused(api, root, true, [&](std::vector<ax::CfOwned>& found) {
    for (const ax::CfOwned& wrench : found) {
      // An unanswered press may have opened this wrench's window: pressing
      // the next candidate would open another device's as well.
      pressed = press(api, wrench.get(), press_timeout);
      if (pressed != PressAnswer::kRefused) return true;
    }
    return false;
  });
  if (pressed == PressAnswer::kUnconfirmed) {
    TF_LOG(log::Level::Debug, kAxLogTarget,
           "[ax_wrench] AXPress near the focus was not answered in time; counted as pressed");
  }
  return pressed;
}

bool click_wrench_near_focused_context(ax::Api& api, ax::Ref root) {
  return click_wrench_near_focused(api, root) != PressAnswer::kRefused;
}

namespace {

AxResult<bool> wrench_state_of(ax::Api& api, const ax::Copied& copied) {
  const auto unreadable = [](const char* text) {
    return std::unexpected(AxError::failed(text));
  };
  if (copied.error != ax::kSuccess || !copied.value) {
    return unreadable("wrench AXValue not readable");
  }
  const ax::Ref value = copied.value.get();
  const ax::TypeId type = api.type_id(value);
  if (type == api.number_type_id()) {
    const auto number = api.number_to_int64(value);
    if (!number) return unreadable("wrench AXValue CFNumber unreadable");
    return *number != 0;
  }
  if (type == api.string_type_id()) {
    const auto text = api.string_to_utf8(value);
    if (!text) return unreadable("wrench AXValue CFString unreadable");
    return util::trim(*text) == "1";
  }
  return unreadable("wrench AXValue not readable");
}

// One reading of the wrench for driving it: unreadable counts as the
// opposite of `wanted`; a read the application did not answer in time says
// nothing about the state.
struct StateRead {
  bool on = false;
  bool answered = true;
};

StateRead read_for_drive(ax::Api& api, ax::Ref wrench, bool wanted) {
  const ax::Copied copied = api.copy_attribute_value(wrench, ax::attr::kValue);
  if (copied.error == ax::kErrorCannotComplete) return {!wanted, false};
  return {wrench_state_of(api, copied).value_or(!wanted), true};
}

}  // namespace

AxResult<bool> read_wrench_open_state(ax::Api& api, ax::Ref wrench) {
  return wrench_state_of(api, api.copy_attribute_value(wrench, ax::attr::kValue));
}

WrenchDrive drive_wrench(ax::Api& api, ax::Ref wrench, bool wanted, int max_presses,
                         std::optional<std::chrono::milliseconds> press_timeout) {
  StateRead now = read_for_drive(api, wrench, wanted);
  // Pressing a wrench whose state is unknown could just as well close it.
  if (!now.answered) return {{"noop", 0, now.on, false}, false};
  if (now.on == wanted) return {{"noop", 0, now.on, true}, false};
  const PressAnswer first = press(api, wrench, press_timeout);
  api.sleep_for(kAfterPress);
  now = read_for_drive(api, wrench, wanted);
  if (now.on == wanted) return {{"press", 1, now.on, true}, false};
  if (first == PressAnswer::kUnconfirmed || (first == PressAnswer::kPressed && !now.answered)) {
    // The application was busy with the press, or is busy right after it,
    // and may still carry it out: a second press would undo it (closing the
    // window the first one opens). Give it the time the retry would have
    // taken, then read again.
    TF_LOG(log::Level::Debug, kAxLogTarget,
           "[ax_wrench] AXPress or its confirmation was not answered in time; reading again "
           "instead of pressing");
    if (max_presses >= 2) {
      api.sleep_for(kBeforeRetry + kAfterPress);
      now = read_for_drive(api, wrench, wanted);
    }
    return {{"press", 1, now.on, now.on == wanted}, now.on != wanted};
  }
  if (max_presses < 2) return {{"press", 1, now.on, false}, false};
  api.sleep_for(kBeforeRetry);
  const PressAnswer second = press(api, wrench, press_timeout);
  api.sleep_for(kAfterPress);
  now = read_for_drive(api, wrench, wanted);
  return {{"press_retry", 2, now.on, now.on == wanted},
          now.on != wanted && (second == PressAnswer::kUnconfirmed ||
                               (second == PressAnswer::kPressed && !now.answered))};
}

WrenchStateResult ensure_wrench_state(ax::Api& api, ax::Ref wrench, bool wanted,
                                      int max_presses) {
  return drive_wrench(api, wrench, wanted, max_presses).result;
}

AxResult<WrenchStateResult> query_or_enforce_wrench_state(ax::Api& system,
                                                          const WrenchStateRequest& request) {
  StallGuard guard(system);
  ax::Api& api = guard;
  if (auto gate = require_permission(api); !gate) return std::unexpected(gate.error());
  const auto pid = find_live_pid(api);
  if (!pid) return std::unexpected(AxError::not_found("live_process_not_found"));
  const ax::CfOwned app = api.create_application(*pid);
  if (!app) {
    return std::unexpected(AxError::failed("failed to create AX application element for Live"));
  }
  const std::uint32_t index =
      *choose_wrench_index(request.wrench_position_index, request.leaf_device_index);
  ax::CfOwned wrench;
  if (const ax::CfOwned main = choose_main_live_window(api, app.get())) {
    NthWrench nth = find_nth_wrench_checkbox(api, main.get(), index);
    if (nth.in_doubt) {
      return std::unexpected(AxError::failed("wrench_count_in_doubt key=" +
                                             request.plugin_instance_key +
                                             " wrench_idx=" + std::to_string(index)));
    }
    wrench = std::move(nth.wrench);
  }
  if (!wrench) wrench = find_wrench_near_focused(api, app.get());
  if (!wrench) {
    return std::unexpected(AxError::not_found(
        "wrench_not_found key=" + request.plugin_instance_key + " wrench_idx=" +
        std::to_string(index) + " leaf_idx=" + std::to_string(request.leaf_device_index)));
  }
  const auto current = read_wrench_open_state(api, wrench.get());
  if (!current) return std::unexpected(current.error());
  if (!request.desired_open) {
    TF_LOG(log::Level::Debug, kAxLogTarget,
           "[ax_wrench] probe key=" + request.plugin_instance_key +
               " wrench_idx=" + std::to_string(index) +
               " leaf_idx=" + std::to_string(request.leaf_device_index) +
               " current=" + bit(*current));
    return WrenchStateResult{"noop", 0, *current, true};
  }
  WrenchStateResult result = ensure_wrench_state(api, wrench.get(), *request.desired_open, 2);
  TF_LOG(log::Level::Info, kAxLogTarget,
         "[ax_wrench] enforce key=" + request.plugin_instance_key +
             " leaf_idx=" + std::to_string(request.leaf_device_index) +
             " desired=" + bit(*request.desired_open) + " current=" + bit(*current) +
             " action=" + result.action + " confirmed=" + bit(result.confirmed) +
             " attempts=" + std::to_string(result.attempts));
  return result;
}

void refocus_main_window_if_needed(ax::Api& api, ax::Ref app, ax::Ref main_window) {
  const ax::CfOwned focused = attribute_ax_element(api, app, ax::attr::kFocusedWindow);
  if (!focused) return;
  const auto title = attribute_string(api, focused.get(), ax::attr::kTitle);
  if (!title || title->find('/') == std::string::npos) return;
  const ax::Error code = api.perform_action(main_window, ax::action::kRaise);
  if (code != ax::kSuccess) {
    TF_LOG(log::Level::Debug, kAxLogTarget,
           "[ax_wrench] AXRaise on main window failed with code " + std::to_string(code));
    return;
  }
  api.sleep_for(kAfterRaise);
}

}  // namespace tessaframe::platform::ax
