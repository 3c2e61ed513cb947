/*
 * Finds, reads and toggles a device's wrench in the music application's accessibility tree. The
 * main search is WrenchCount: it walks the main window counting check boxes, keeps the ones that
 * name a wrench, and flags the count as in doubt when a read it relies on fails.
 * find_nth_wrench_checkbox then orders those boxes by x and picks index n. walk_near_focused is
 * the fallback: it searches from the focused element up through its ancestors, nearest candidates
 * first. query_or_enforce_wrench_state chains permission, process, application element, main
 * window, then the nth wrench or the fallback, and finally reads the state or drives it with
 * press, sleep and re-read.
 */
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

// Wait after each press before reading back; on the unconfirmed path it is also added to
// kBeforeRetry, giving a 550 ms wait instead of a second press.
constexpr auto kAfterPress = 350ms;
constexpr auto kBeforeRetry = 200ms;
constexpr auto kAfterRaise = 80ms;
// Key for a candidate whose centre or position cannot be read; infinity sorts it after every
// placed one, and the stable sorts keep such candidates in tree order.
constexpr double kUnplaced = std::numeric_limits<double>::infinity();

// Renders a flag as "1" or "0" in log fields.
const char* bit(bool b) { return b ? "1" : "0"; }

// Needs both position and size; if either is missing there is no centre. Example: position (10,
// 20) and size (30, 40) give (25, 40).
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
  // Pairs each distance with the candidate's original index, so the owned references are moved
  // exactly once into the new order. Example: anchor (100, 100) and centre (103, 104) give a
  // distance of 5.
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

// Buttons count as well as check boxes here, for collect_wrenches and the near-focus press;
// WrenchCount accepts check boxes only.
bool is_wrench_role(const std::optional<std::string>& role) {
  return role == ax::role::kButton || role == ax::role::kCheckBox;
}

// The reads that count a window's wrench check boxes. A device's index counts
// every wrench from the left, so a read that failed can make box `n` another
// device's: such reads are remembered. An answer that the attribute has no
// value is an answer; so is "unsupported", except for a role or a position,
// which every element has.
class WrenchCount {
 public:
  // Holds references to both api and match, so a WrenchCount must not outlive either; each count
  // starts with no doubt and empty tallies.
  WrenchCount(ax::Api& api, const WrenchMatch& match) : api_(api), match_(match) {}

  bool in_doubt() const { return in_doubt_; }
  std::size_t checkboxes() const { return checkboxes_; }
  // Moves the texts out, so a second call returns an empty list.
  std::vector<std::string> take_unrecognized_texts() { return std::move(unrecognized_); }

  // Wrench check boxes under `element`, parents before children, down to
  // `max_depth`; no more once `out` holds `limit`.
  void collect(ax::Ref element, std::vector<ax::CfOwned>& out, int depth, int max_depth,
               std::size_t limit = SIZE_MAX) {
    // With depth starting at 0 and max_depth 18, nineteen levels are visited. Once out reaches
    // limit, every later call returns here, which is what makes limit 1 stop at the first wrench.
    if (depth > max_depth || out.size() >= limit) return;
    if (text(element, ax::attr::kRole) == ax::role::kCheckBox) {
      // Every check box is counted, wrench or not; unrecognized() depends on this tally.
      ++checkboxes_;
      if (names_wrench(element)) out.push_back(ax::CfOwned::retain(api_, element));
    }
    // A failed children read gives an empty list but also sets in_doubt_, so a skipped subtree is
    // never silent.
    for (const ax::CfOwned& child : children(element)) {
      collect(child.get(), out, depth + 1, max_depth, limit);
    }
  }

  // A failed position read also sets in_doubt_, because position is one of the attributes every
  // element has.
  std::optional<ax::Point> position(ax::Ref element) {
    return point_of(api_, read(element, ax::attr::kPosition).value.get());
  }

 private:
  // The identifier first: it is not localized, and where it names the wrench
  // the texts need not be read.
  bool names_wrench(ax::Ref element) {
    if (const auto id = text(element, ax::attr::kIdentifier);
        id && match_.identifier_names_wrench(*id)) {
      return true;
    }
    // All four texts are read even when the first one matches; any failed read here feeds
    // in_doubt_.
    const std::optional<std::string> texts[] = {
        text(element, ax::attr::kTitle), text(element, ax::attr::kDescription),
        text(element, ax::attr::kHelp), text(element, ax::attr::kValue)};
    if (match_.texts_name_wrench(texts[0].value_or(""), texts[1].value_or(""),
                                 texts[2].value_or(""), texts[3].value_or(""))) {
      return true;
    }
    for (const auto& t : texts) {
      // Blank or unreadable texts are skipped; once eight distinct texts are held, nothing more is
      // added.
      if (!t || util::is_blank(*t) || unrecognized_.size() >= kMaxUnrecognizedTexts) continue;
      // Texts are cut before the duplicate check, so two long texts with the same first 80 scalars
      // are stored once.
      std::string cut(util::first_scalars(*t, kUnrecognizedTextChars));
      if (std::find(unrecognized_.begin(), unrecognized_.end(), cut) == unrecognized_.end()) {
        unrecognized_.push_back(std::move(cut));
      }
    }
    return false;
  }

  ax::Copied read(ax::Ref element, std::string_view attribute) {
    ax::Copied copied = api_.copy_attribute_value(element, attribute);
    const bool every_element_has_it =
        attribute == ax::attr::kRole || attribute == ax::attr::kPosition;
    // Doubt is raised for any error except "no value", and for "unsupported" on attributes other
    // than role and position. For example, a check box without AXHelp does not cast doubt, but one
    // whose role is unsupported does.
    if (copied.error != ax::kSuccess && copied.error != ax::kErrorNoValue &&
        (copied.error != ax::kErrorAttributeUnsupported || every_element_has_it)) {
      in_doubt_ = true;
    }
    // On any error the value is emptied, so the helpers see nothing rather than a partial result.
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
  const WrenchMatch& match_;
  bool in_doubt_ = false;
  std::size_t checkboxes_ = 0;
  std::vector<std::string> unrecognized_;
};

// Walks from the focused element of `root` up through its ancestors, handing
// each level's wrenches (nearest the focused control first) to `take` until it
// says it is done.
template <typename Take>
void walk_near_focused(ax::Api& api, ax::Ref root, bool with_buttons, const WrenchMatch& match,
                       Take take) {
  // Without a focused element nothing is searched and take is never called.
  ax::CfOwned level = attribute_ax_element(api, root, ax::attr::kFocusedUIElement);
  if (!level) return;
  // The anchor is the focused element's centre, taken once and used at every ancestor level.
  const auto anchor = centre_of(api, level.get());
  // Level 0 is the focused element, then up to seven parents; the walk also stops early when a
  // parent cannot be read.
  for (int i = 0; i < kFocusAncestorLevels && level; ++i) {
    std::vector<ax::CfOwned> found;
    if (with_buttons) {
      collect_wrenches(api, level.get(), found, 0, match);
    } else {
      // This branch ignores the count's doubt; only the found boxes matter here.
      WrenchCount(api, match).collect(level.get(), found, 0, kWrenchDepth);
    }
    if (!found.empty()) {
      sort_by_distance(api, found, anchor);
      // When take returns false, the walk moves to the parent, whose search covers this level's
      // subtree again.
      if (take(found)) return;
    }
    level = attribute_ax_element(api, level.get(), ax::attr::kParent);
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Only quote, backslash, newline, carriage return and tab are escaped; all other bytes pass
  // through unchanged. Example: a"b followed by a newline becomes "a\"b\n" with literal
  // backslashes.
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::optional<std::uint32_t> choose_wrench_index(std::optional<std::uint32_t> position,
                                                 std::optional<std::uint32_t> leaf) {
  // Example: position 3 gives 3; position 9999 or an absent position gives the leaf index.
  if (position && *position < kUnknownWrenchPosition) return position;
  return leaf;
}

bool is_wrench_control(ax::Api& api, ax::Ref element, const WrenchMatch& match) {
  // The role check runs first, so texts are read only for buttons and check boxes; unreadable
  // attributes count as empty strings.
  if (!is_wrench_role(attribute_string(api, element, ax::attr::kRole))) return false;
  const auto text = [&](std::string_view attribute) {
    return attribute_string(api, element, attribute).value_or("");
  };
  if (match.identifier_names_wrench(text(ax::attr::kIdentifier))) return true;
  return match.texts_name_wrench(text(ax::attr::kTitle), text(ax::attr::kDescription),
                                 text(ax::attr::kHelp), text(ax::attr::kValue));
}

void collect_wrenches(ax::Api& api, ax::Ref element, std::vector<ax::CfOwned>& out, int depth,
                      const WrenchMatch& match) {
  // Depth starts at 0, so levels 0 through 12 are searched; unlike WrenchCount, failed reads are
  // not tracked.
  if (depth > kWrenchDepth) return;
  if (is_wrench_control(api, element, match)) out.push_back(ax::CfOwned::retain(api, element));
  for (const ax::CfOwned& child : attribute_ax_elements(api, element, ax::attr::kChildren)) {
    collect_wrenches(api, child.get(), out, depth + 1, match);
  }
}

NthWrench find_nth_wrench_checkbox(ax::Api& api, ax::Ref main_window, std::size_t n,
                                   const WrenchMatch& match) {
  WrenchCount count(api, match);
  std::vector<ax::CfOwned> boxes;
  // Every wrench box is collected (no limit), because index n counts all of them from the left.
  count.collect(main_window, boxes, 0, kWrenchCheckboxDepth);
  NthWrench out;
  out.counted = boxes.size();
  out.checkboxes = count.checkboxes();
  // Unrecognized texts are kept only when no box names a wrench; that is the only case in which
  // they are logged.
  if (boxes.empty()) out.unrecognized_texts = count.take_unrecognized_texts();
  std::vector<std::pair<double, std::size_t>> keyed;
  // Positions are read only when a box is going to be picked.
  if (n < boxes.size() && !count.in_doubt()) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const auto p = count.position(boxes[i].get());
      keyed.emplace_back(p ? p->x : kUnplaced, i);
    }
  }
  // The doubt flag is taken after the position reads, because a failed position read can raise it.
  out.in_doubt = count.in_doubt();
  if (out.in_doubt || n >= boxes.size()) return out;
  // Example: boxes in tree order with x 300, 100 and 200 and n = 1 sort to 100, 200, 300, so
  // boxes[2] (x 200) is chosen.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out.wrench = std::move(boxes[keyed[n].second]);
  return out;
}

bool holds_wrench_checkbox(ax::Api& api, ax::Ref window, const WrenchMatch& match) {
  std::vector<ax::CfOwned> first;
  // Passing limit 1 ends the walk at the first wrench; doubt is not consulted.
  WrenchCount(api, match).collect(window, first, 0, kWrenchCheckboxDepth, 1);
  return !first.empty();
}

void log_unrecognized_wrench_texts(const NthWrench& nth, WrenchRecognition& recognition) {
  // This logs nothing unless the count was unrecognized and the recognition has not yet used its
  // one log.
  if (!nth.unrecognized() || !recognition.claim_texts_log()) return;
  std::string texts;
  for (const std::string& text : nth.unrecognized_texts) {
    if (!texts.empty()) texts += ", ";
    texts += debug_quoted(text);
  }
  TF_LOG(log::Level::Info, kAxLogTarget,
         "[ax_wrench_diag] no check box of the main window names a plug-in window checkboxes=" +
             std::to_string(nth.checkboxes) + " texts=" + texts +
             " phrase_file=" + debug_quoted(recognition.phrase_file().string()));
}

ax::CfOwned find_wrench_near_focused(ax::Api& api, ax::Ref root, const WrenchMatch& match) {
  ax::CfOwned nearest;
  walk_near_focused(api, root, false, match, [&](std::vector<ax::CfOwned>& found) {
    // The first level that finds any box wins; its front is the candidate nearest the focus.
    nearest = std::move(found.front());
    return true;
  });
  return nearest;
}

PressAnswer click_wrench_near_focused(ax::Api& api, ax::Ref root,
                                      std::optional<std::chrono::milliseconds> press_timeout,
                                      const WrenchMatch& match) {
  PressAnswer pressed = PressAnswer::kRefused;
  walk_near_focused(api, root, true, match, [&](std::vector<ax::CfOwned>& found) {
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
  // Uses the default press timeout and the built-in phrases.
  return click_wrench_near_focused(api, root) != PressAnswer::kRefused;
}

namespace {

AxResult<bool> wrench_state_of(ax::Api& api, const ax::Copied& copied) {
  const auto unreadable = [](const char* text) {
    return std::unexpected(AxError::failed(text));
  };
  // A failed copy and an empty value both count as unreadable.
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
    // Example: " 1 " reads as on; "0", "true" and "" read as off.
    return util::trim(*text) == "1";
  }
  // A check box's value is documented to be a boolean.
  if (type == api.boolean_type_id()) return api.boolean_value(value);
  return unreadable("wrench AXValue not readable");
}

// The kind of what "AXValue" gave, for a log line: the next mend of the
// reading comes from what a user's machine answered.
std::string value_type_name(ax::Api& api, const ax::Copied& copied) {
  if (copied.error != ax::kSuccess || !copied.value) {
    // With no value, the error code is reported instead of a type, so the log still says what
    // failed.
    return "none(code " + std::to_string(copied.error) + ")";
  }
  const ax::Ref value = copied.value.get();
  const ax::TypeId type = api.type_id(value);
  if (type == api.number_type_id()) return "CFNumber";
  if (type == api.string_type_id()) return "CFString";
  if (type == api.boolean_type_id()) return "CFBoolean";
  if (type == api.array_type_id()) return "CFArray";
  if (type == api.element_type_id()) return "AXUIElement";
  if (type == api.value_type_id()) {
    switch (api.value_type(value)) {
      case ax::ValueType::Point:
        return "AXValue(CGPoint)";
      case ax::ValueType::Size:
        return "AXValue(CGSize)";
      case ax::ValueType::Illegal:
        break;
    }
    return "AXValue";
  }
  // An unrecognized kind falls back to its raw type id.
  return "type id " + std::to_string(type);
}

AxResult<bool> state_noting_type(ax::Api& api, const ax::Copied& copied) {
  AxResult<bool> state = wrench_state_of(api, copied);
  if (!state) {
    TF_LOG(log::Level::Info, kAxLogTarget,
           "[ax_wrench_diag] wrench state not readable: " + state.error().text +
               " value_type=" + value_type_name(api, copied));
  }
  return state;
}

// One reading of the wrench for driving it. A read the application did not
// answer in time, and a value of no kind read here, say nothing about the
// state: the wrench is not pressed on it.
struct StateRead {
  bool on = false;
  bool answered = true;
};

StateRead read_for_drive(ax::Api& api, ax::Ref wrench, bool wanted) {
  const ax::Copied copied = api.copy_attribute_value(wrench, ax::attr::kValue);
  // An unanswered read is reported as the opposite of wanted, so every "now.on == wanted" check
  // fails; an unknown state is never taken as reached.
  if (copied.error == ax::kErrorCannotComplete) return {!wanted, false};
  const AxResult<bool> state = state_noting_type(api, copied);
  if (!state) return {!wanted, false};
  return {*state, true};
}

}  // namespace

AxResult<bool> read_wrench_open_state(ax::Api& api, ax::Ref wrench) {
  // Logs an unreadable state but does not treat kAXErrorCannotComplete differently, unlike the
  // reads used when driving.
  return state_noting_type(api, api.copy_attribute_value(wrench, ax::attr::kValue));
}

WrenchDrive drive_wrench(ax::Api& api, ax::Ref wrench, bool wanted, int max_presses,
                         std::optional<std::chrono::milliseconds> press_timeout) {
  StateRead now = read_for_drive(api, wrench, wanted);
  // Pressing a wrench whose state is unknown could just as well close it.
  if (!now.answered) return {{"noop", 0, now.on, false}, false};
  // Already in the wanted state: confirmed without pressing.
  if (now.on == wanted) return {{"noop", 0, now.on, true}, false};
  const PressAnswer first = press(api, wrench, press_timeout);
  api.sleep_for(kAfterPress);
  now = read_for_drive(api, wrench, wanted);
  // A read back that was not answered cannot pass here, because read_for_drive reports it as not
  // wanted.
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
    // Confirmed only if the last read shows wanted; otherwise press_unconfirmed tells the caller
    // the press may still land. Example: wanted on, first press unconfirmed, still off after 550
    // ms gives {"press", 1, false, false} with press_unconfirmed true.
    return {{"press", 1, now.on, now.on == wanted}, now.on != wanted};
  }
  // With one press allowed, a failed confirmation after an answered press is final and is not
  // marked unconfirmed.
  if (max_presses < 2) return {{"press", 1, now.on, false}, false};
  api.sleep_for(kBeforeRetry);
  const PressAnswer second = press(api, wrench, press_timeout);
  api.sleep_for(kAfterPress);
  now = read_for_drive(api, wrench, wanted);
  // press_unconfirmed is set only when the second press, or its read back, went unanswered and the
  // state is still not the wanted one.
  return {{"press_retry", 2, now.on, now.on == wanted},
          now.on != wanted && (second == PressAnswer::kUnconfirmed ||
                               (second == PressAnswer::kPressed && !now.answered))};
}

WrenchStateResult ensure_wrench_state(ax::Api& api, ax::Ref wrench, bool wanted,
                                      int max_presses) {
  // press_unconfirmed is dropped here, so callers see only the state read last.
  return drive_wrench(api, wrench, wanted, max_presses).result;
}

AxResult<WrenchStateResult> query_or_enforce_wrench_state(ax::Api& system,
                                                          const WrenchStateRequest& request,
                                                          WrenchRecognition& recognition) {
  StallGuard guard(system);
  // Every call below goes through the guard rather than the Api passed in.
  ax::Api& api = guard;
  if (auto gate = require_permission(api); !gate) return std::unexpected(gate.error());
  const auto pid = find_live_pid(api);
  if (!pid) return std::unexpected(AxError::not_found("live_process_not_found"));
  const ax::CfOwned app = api.create_application(*pid);
  if (!app) {
    return std::unexpected(AxError::failed("failed to create AX application element for Live"));
  }
  // The leaf index is always passed as a value, so the chosen index always exists and the
  // dereference has something to read.
  const std::uint32_t index =
      *choose_wrench_index(request.wrench_position_index, request.leaf_device_index);
  const WrenchMatch match = recognition.match();
  ax::CfOwned wrench;
  // Without a main window, and when the count finds fewer boxes than the index, the search falls
  // back to the wrench nearest the focus.
  if (const ax::CfOwned main = choose_main_live_window(api, app.get(), match)) {
    NthWrench nth = find_nth_wrench_checkbox(api, main.get(), index, match);
    const auto refuse = [&](const char* reason) {
      return std::unexpected(AxError::failed(reason + (" key=" + request.plugin_instance_key) +
                                             " wrench_idx=" + std::to_string(index)));
    };
    // An index counted over a doubtful tree could name another device, so the request is refused
    // here instead of falling back.
    if (nth.in_doubt) return refuse("wrench_count_in_doubt");
    if (nth.unrecognized()) {
      log_unrecognized_wrench_texts(nth, recognition);
      return refuse("wrench_text_unrecognized");
    }
    wrench = std::move(nth.wrench);
  }
  if (!wrench) wrench = find_wrench_near_focused(api, app.get(), match);
  if (!wrench) {
    return std::unexpected(AxError::not_found(
        "wrench_not_found key=" + request.plugin_instance_key + " wrench_idx=" +
        std::to_string(index) + " leaf_idx=" + std::to_string(request.leaf_device_index)));
  }
  // The state is read before either branch; a read error ends both the probe and the enforce.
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
  // At most two presses; the current value logged below is the state before driving.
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
  // Without a focused window there is nothing to raise.
  const ax::CfOwned focused = attribute_ax_element(api, app, ax::attr::kFocusedWindow);
  if (!focused) return;
  const auto title = attribute_string(api, focused.get(), ax::attr::kTitle);
  if (!title || title->find('/') == std::string::npos) return;
  const ax::Error code = api.perform_action(main_window, ax::action::kRaise);
  // A failed raise is logged at debug level and returns without waiting; only a successful raise
  // waits kAfterRaise.
  if (code != ax::kSuccess) {
    TF_LOG(log::Level::Debug, kAxLogTarget,
           "[ax_wrench] AXRaise on main window failed with code " + std::to_string(code));
    return;
  }
  api.sleep_for(kAfterRaise);
}

}  // namespace tessaframe::platform::ax
