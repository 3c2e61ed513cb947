/*
 * Describes the main window of the application that `find_live_pid` finds, as JSON and as a text
 * report. `live_window_outline` records the pid, name, hidden state and window titles. It then
 * walks the main window depth first with `Walk`, within the depth, element and text limits.
 * `mac_check_report` turns that outline into lines and adds the device-chain click point and its
 * cover check, the display areas, and a frontmost write read back over a short wait. The report
 * looks the pid up again for each later section instead of reusing the outline.
 */
#include "platform/ax/window_outline.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/ax/discovery.hpp"
#include "platform/ax/geometry.hpp"
#include "platform/ax/plugin_window.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::ax {

namespace {

using namespace std::chrono_literals;

// Bounds the read-back loop: after the read that follows the write, polling every 50 ms gives
// about ten further reads at most.
constexpr auto kFrontmostWait = 500ms;
constexpr auto kFrontmostPoll = 50ms;

std::string value_type_name(ax::Api& api, ax::Ref value) {
  // A null value, which `node` passes when the read failed, is named "none".
  if (value == nullptr) return "none";
  const ax::TypeId type = api.type_id(value);
  if (type == api.string_type_id()) return "string";
  if (type == api.number_type_id()) return "number";
  if (type == api.boolean_type_id()) return "boolean";
  if (type == api.element_type_id()) return "element";
  if (type == api.array_type_id()) return "array";
  // Accessibility values are told apart by `value_type`; only point and size are named, and any
  // other kind is "other".
  if (type == api.value_type_id()) {
    switch (api.value_type(value)) {
      case ax::ValueType::Point:
        return "point";
      case ax::ValueType::Size:
        return "size";
      default:
        return "other";
    }
  }
  return "other";
}

std::string value_text(ax::Api& api, ax::Ref value) {
  const ax::TypeId type = api.type_id(value);
  // A string that does not convert becomes empty, and `node` then writes no "value" key.
  if (type == api.string_type_id()) return cf_type_to_string(api, value).value_or("");
  if (type == api.number_type_id()) {
    const auto n = api.number_to_int64(value);
    // A number that `number_to_int64` gives nothing for is shown as "(not whole)" instead of being
    // dropped.
    return n ? std::to_string(*n) : std::string("(not whole)");
  }
  if (type == api.boolean_type_id()) return api.boolean_value(value) ? "true" : "false";
  // Elements, arrays and points give no text; their "value_type" is still recorded.
  return "";
}

class Walk {
 public:
  Walk(ax::Api& api, const OutlineLimits& limits) : api_(api), limits_(limits) {}

  nlohmann::json node(ax::Ref element, int depth) {
    // The count rises before the children are checked. Example with max_elements 3: the root makes
    // 1, child a makes 2 and its child a1 makes 3. At the root's next child b, 3 >= 3 stops the
    // loop and sets truncated. The count therefore never passes the limit once that limit is at
    // least 1.
    ++count_;
    nlohmann::json out = nlohmann::json::object();
    const auto text = [&](std::string_view key, std::string_view attribute) {
      if (auto t = attribute_string(api_, element, attribute)) out[std::string(key)] = cut(*t);
    };
    text("role", ax::attr::kRole);
    text("subrole", ax::attr::kSubrole);
    text("identifier", ax::attr::kIdentifier);
    text("title", ax::attr::kTitle);
    text("description", ax::attr::kDescription);
    text("help", ax::attr::kHelp);
    const ax::Copied value = api_.copy_attribute_value(element, ax::attr::kValue);
    // A failed read is treated as no value, so "value_type" reads "none".
    const ax::Ref v = value.error == ax::kSuccess ? value.value.get() : nullptr;
    out["value_type"] = value_type_name(api_, v);
    if (v != nullptr) {
      if (std::string shown = value_text(api_, v); !shown.empty()) out["value"] = cut(shown);
    }
    // A frame is written only when `as_rect` yields one from the position and size reads.
    if (const auto frame = as_rect(position_of(api_, element), size_of(api_, element))) {
      out["frame"] = {frame->x, frame->y, frame->width, frame->height};
    }
    // A node at max_depth still reports its own attributes but not its children. It sets truncated
    // even when it has no children.
    if (depth >= limits_.max_depth) {
      truncated_ = true;
      return out;
    }
    nlohmann::json children = nlohmann::json::array();
    for (const ax::CfOwned& child : attribute_ax_elements(api_, element, ax::attr::kChildren)) {
      if (count_ >= limits_.max_elements) {
        truncated_ = true;
        break;
      }
      children.push_back(node(child.get(), depth + 1));
    }
    // Leaves carry no "children" key; `check_boxes` relies on `find` for that case.
    if (!children.empty()) out["children"] = std::move(children);
    return out;
  }

  std::size_t count() const { return count_; }
  bool truncated() const { return truncated_; }

 private:
  std::string cut(std::string_view text) const {
    return std::string(util::first_scalars(text, limits_.text_chars));
  }

  ax::Api& api_;
  const OutlineLimits& limits_;
  std::size_t count_ = 0;
  bool truncated_ = false;
};

// The check boxes of an outline, depth first.
void check_boxes(const nlohmann::json& node, std::vector<const nlohmann::json*>& out) {
  // A node with no "role" compares as "" and is never taken for a check box.
  if (node.value("role", "") == ax::role::kCheckBox) out.push_back(&node);
  if (const auto it = node.find("children"); it != node.end()) {
    for (const auto& child : *it) check_boxes(child, out);
  }
}

std::string rect_text(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

std::string whole(double v) {
  char buf[48];
  // The value is printed with no decimals, rounded, so 412.6 gives "413".
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace

nlohmann::json live_window_outline(ax::Api& api, const OutlineLimits& limits) {
  nlohmann::json out = nlohmann::json::object();
  // With no pid, the outline has "live" null and no "main_window" key; the report checks "live"
  // first for that reason.
  const auto pid = find_live_pid(api);
  if (!pid) {
    out["live"] = nullptr;
    return out;
  }
  const ax::CfOwned live = api.create_application(*pid);
  nlohmann::json about = {{"pid", *pid}};
  if (auto name = attribute_string(api, live.get(), ax::attr::kTitle)) about["name"] = *name;
  if (const auto hidden = application_hidden(api, live.get())) about["hidden"] = *hidden;
  nlohmann::json titles = nlohmann::json::array();
  for (const ax::CfOwned& w : attribute_ax_elements(api, live.get(), ax::attr::kWindows)) {
    // Untitled windows are listed as "" so that the titles keep the order and count of the windows
    // read.
    titles.push_back(attribute_string(api, w.get(), ax::attr::kTitle).value_or(""));
  }
  about["windows"] = std::move(titles);
  out["live"] = std::move(about);
  const ax::CfOwned main = choose_main_live_window(api, live.get());
  if (!main) {
    out["main_window"] = nullptr;
    return out;
  }
  Walk walk(api, limits);
  nlohmann::json tree = walk.node(main.get(), 0);
  // The title comes from the root node's "title" key, or "" when the root had none.
  out["main_window"] = {{"elements", walk.count()},
                        {"title", tree.value("title", "")},
                        {"truncated", walk.truncated()},
                        {"tree", std::move(tree)}};
  return out;
}

std::string mac_check_report(ax::Api& api, Displays* displays) {
  std::string out = "mac-check: what the helper sees\n";
  out += std::string("accessibility trusted: ") + (api.is_process_trusted() ? "yes" : "no") + "\n";
  const auto started = api.now();
  // The timing covers the whole outline call, including the application lookup, not only the walk.
  const nlohmann::json outline = live_window_outline(api);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(api.now() - started);
  // This and the no-main-window return end the report early, skipping the click, display and
  // frontmost sections.
  if (outline["live"].is_null()) return out + "live: not running\n";
  const nlohmann::json& live = outline["live"];
  out += "live: pid " + std::to_string(live["pid"].get<int>()) + " name \"" +
         live.value("name", "") + "\"\n";
  // "unreadable" means `application_hidden` gave nothing, so the outline has no "hidden" key.
  out += "AXHidden: " + (live.contains("hidden") ? std::string(live["hidden"] ? "true" : "false")
                                                  : std::string("unreadable")) + "\n";
  out += "windows: " + live["windows"].dump() + "\n";
  if (outline["main_window"].is_null()) return out + "main window: none\n";
  const nlohmann::json& main = outline["main_window"];
  out += "main window: \"" + main["title"].get<std::string>() + "\"\n";
  out += "elements under the main window: " + std::to_string(main["elements"].get<std::size_t>()) +
         (main["truncated"].get<bool>() ? " (limit reached)" : "") + ", one count took " +
         std::to_string(took.count()) + " ms\n";

  std::vector<const nlohmann::json*> boxes;
  // The collected pointers point into `outline`, which stays alive for the rest of this function.
  check_boxes(main["tree"], boxes);
  out += "check boxes: " + std::to_string(boxes.size()) + "\n";
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const nlohmann::json& b = *boxes[i];
    out += "  [" + std::to_string(i) + "] identifier=" + b.value("identifier", "(none)") +
           " title=\"" + b.value("title", "") + "\" description=\"" + b.value("description", "") +
           "\" help=\"" + b.value("help", "") + "\" value_type=" + b.value("value_type", "none") +
           " value=" + b.value("value", "(none)") + "\n";
  }

  // Where the device chain's click would land, and whether Live's hit test
  // finds the main window there, asked as the opening asks it.
  if (const auto pid = find_live_pid(api)) {
    // The application is looked up afresh, so this section reflects it now. If it has gone, the
    // section is left out.
    const ax::CfOwned app = api.create_application(*pid);
    const ax::CfOwned main_window = app ? choose_main_live_window(api, app.get()) : ax::CfOwned{};
    const auto at = main_window ? position_of(api, main_window.get()) : std::nullopt;
    const auto size = main_window ? size_of(api, main_window.get()) : std::nullopt;
    // Without both the position and the size, the click-point line is omitted entirely.
    if (at && size) {
      const ax::Point click = device_chain_click_point(*at, *size);
      out += "click point: (" + whole(click.x) + ", " + whole(click.y) + ")";
      const auto why = click_point_covered(api, app.get(), main_window.get(), click);
      // A returned reason means something covers the point; nothing returned means the hit test
      // finds the main window.
      out += why ? " covered: " + *why + "\n" : " covered by none: the hit test finds the main window\n";
    }
  }

  out += "displays:";
  if (displays == nullptr) {
    out += " unknown\n";
  } else {
    const auto areas = displays->display_areas();
    out += " " + std::to_string(areas.size()) + "\n";
    for (const DisplayArea& a : areas) {
      out += "  frame " + rect_text(a.frame) + " usable " + rect_text(a.usable) + "\n";
    }
  }

  // Written, then read back until it reads true or the wait ends.
  const auto pid = find_live_pid(api);
  const ax::CfOwned app = pid ? api.create_application(*pid) : ax::CfOwned{};
  const auto frontmost = [&]() -> std::optional<bool> {
    const ax::Copied v = api.copy_attribute_value(app.get(), ax::attr::kFrontmost);
    // Anything but a successful boolean read yields nothing, which `show` prints as "unreadable".
    if (v.error != ax::kSuccess || !v.value || api.type_id(v.value.get()) != api.boolean_type_id()) {
      return std::nullopt;
    }
    return api.boolean_value(v.value.get());
  };
  const auto before = frontmost();
  const auto written = set_app_frontmost(api, app.get());
  std::optional<bool> after = frontmost();
  const auto deadline = api.now() + kFrontmostWait;
  // Comparing an optional with `true` treats nothing as not true, so an unreadable attribute keeps
  // the polling going until the deadline.
  while (after != true && api.now() < deadline) {
    api.sleep_for(kFrontmostPoll);
    after = frontmost();
  }
  const auto show = [](std::optional<bool> b) {
    return b ? std::string(*b ? "true" : "false") : std::string("unreadable");
  };
  out += "AXFrontmost: before " + show(before) + ", write " +
         (written ? std::string("accepted") : written.error().text) + ", after " + show(after) +
         (after == true && before != true ? " (brought forward)" : "") + "\n";
  return out;
}

}  // namespace tessaframe::platform::ax
