#include "platform/ax/plugin_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/geometry.hpp"
#include "platform/ax/permission_gate.hpp"
#include "platform/ax/press.hpp"
#include "platform/ax/stall_guard.hpp"
#include "platform/ax/wrench.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::ax {

namespace {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

constexpr auto kPollInterval = 100ms;
constexpr auto kMaxWait = 1200ms;
constexpr auto kAfterFailedTrigger = 600ms;
constexpr auto kBeforePanelClick = 100ms;
constexpr auto kBetweenMouseEvents = 30ms;
constexpr auto kAfterPanelClick = 300ms;
// How far up from the element a hit test found its window is looked for.
constexpr int kHitTestLevels = 64;
// Where the device chain sits in the main window, as fractions of its size.
constexpr double kPanelX = 0.5;
constexpr double kPanelY = 0.85;

const char* bit(bool b) { return b ? "1" : "0"; }

std::string whole(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// What one run of the trigger came to.
enum class Drive {
  kFailed,        // the wrench was not found, or did not end as wanted
  kDriven,        // the wrench ended as wanted
  kUnconfirmed,   // a press went unanswered: it may still be carried out
  kUnrecognized,  // the main window's check boxes name no wrench: no pass will find one
};

Drive drive_of(PressAnswer answer) {
  switch (answer) {
    case PressAnswer::kPressed:
      return Drive::kDriven;
    case PressAnswer::kUnconfirmed:
      return Drive::kUnconfirmed;
    case PressAnswer::kRefused:
      break;
  }
  return Drive::kFailed;
}

// Everything one call works with; lives for that call only.
class Opening {
 public:
  Opening(StallGuard& api, OpenPluginWindowRequest request, std::string title, ax::CfOwned live,
          WrenchRecognition& recognition)
      : guard_(api),
        api_(api),
        request_(std::move(request)),
        title_(std::move(title)),
        live_(std::move(live)),
        recognition_(recognition),
        match_(recognition.match()) {}

  std::vector<ax::CfOwned> windows() { return windows_for_title(api_, live_.get(), title_); }

  std::optional<std::string> title_of(const ax::CfOwned& window) {
    return attribute_string(api_, window.get(), ax::attr::kTitle);
  }

  bool place(const ax::CfOwned& window) {
    const bool verified = place_only(window);
    if (request_.visible == false) {
      // After the placement, which un-minimizes.
      auto hidden = set_window_bool_attr(api_, window.get(), ax::attr::kMinimized, true);
      hidden_ = hidden.has_value();
      if (!hidden) hide_error_ = std::move(hidden.error().text);
    }
    return verified;
  }

  bool place_only(const ax::CfOwned& window) {
    if (!request_.x || !request_.y || !request_.width || !request_.height) return false;
    placed_ = true;
    std::int32_t x = *request_.x;
    std::int32_t y = *request_.y;
    if (size_unknown(*request_.width, *request_.height)) {
      // Moved by position only: the rectangle to keep reachable is the one
      // the window has. Unreadable, its title strip is what must show.
      const auto size = size_of(api_, window.get());
      const Rect tested{x, y,
                        size ? util::to_i32_saturating(size->width) : kReachableStripWidth,
                        size ? util::to_i32_saturating(size->height) : kReachableStripHeight};
      Placement placement = place_reachable(request_.displays, tested, title_);
      x = placement.applied.x;
      y = placement.applied.y;
      // The window keeps its size: the applied rectangle is where it goes
      // at that size (0 x 0 when the size could not be read).
      placement.applied = Rect{x, y, size ? tested.width : 0, size ? tested.height : 0};
      placement.relocated = x != *request_.x || y != *request_.y;
      position_only_ = placement;
    }
    return apply_bounds_if_requested(api_, window.get(), x, y, *request_.width, *request_.height,
                                     &bounds_read_);
  }

  // The read-back report of the last placement, beside the outcome.
  OpenPluginWindowResult reported(OpenPluginWindowResult result) const {
    result.placement_tried = placed_;
    if (placed_) {
      result.bounds_read = bounds_read_;
      result.position_only = position_only_;
    }
    result.hidden = hidden_;
    result.hide_error = hide_error_;
    return result;
  }

  bool known(const ax::CfOwned& window) const {
    return std::any_of(existing_.begin(), existing_.end(),
                       [&](const ax::CfOwned& w) { return api_.equal(w.get(), window.get()); });
  }

  // The first window not seen before the call; or, when every one was seen but
  // the list grew, its first window.
  ax::CfOwned new_window_in(std::vector<ax::CfOwned>& list) {
    if (list.empty()) return {};
    for (ax::CfOwned& w : list) {
      if (!known(w)) return std::move(w);
    }
    if (list.size() > existing_.size()) return std::move(list.front());
    return {};
  }

  // After a press the window is the one that press opened: the ordinal
  // counts same-titled windows front to back, and the new window comes to
  // the front, so entry k may well be another instance's window.
  ax::CfOwned wait_for_new_window(Millis budget) {
    const auto polls = std::max<std::int64_t>(1, (budget.count() + 99) / 100);
    for (std::int64_t i = 0; i < polls; ++i) {
      std::vector<ax::CfOwned> list = windows();
      if (ax::CfOwned found = new_window_in(list)) return found;
      api_.sleep_for(kPollInterval);
    }
    return {};
  }

  // The wrench's press may take as long as is left of the budget: the plug-in
  // builds its window inside it. Never less than a read may take.
  Millis press_timeout() {
    const auto left = std::chrono::duration_cast<Millis>(deadline_ - api_.now());
    return std::max<Millis>(left, kMessagingTimeout);
  }

  // Whether the main window's check boxes name no wrench at all (logged once
  // per run with their texts), so that no pass can find one.
  bool unrecognized(const NthWrench& nth) {
    if (!nth.unrecognized()) return false;
    log_unrecognized_wrench_texts(nth, recognition_);
    return true;
  }

  Drive trigger() {
    if (!wrench_index_) {
      const Drive near =
          drive_of(click_wrench_near_focused(api_, live_.get(), press_timeout(), match_));
      if (near != Drive::kFailed) return near;
      return unrecognized(find_nth_wrench_checkbox(api_, main_.get(), 0, match_))
                 ? Drive::kUnrecognized
                 : Drive::kFailed;
    }
    NthWrench nth = find_nth_wrench_checkbox(api_, main_.get(), *wrench_index_, match_);
    TF_LOG(log::Level::Info, kAxLogTarget,
           "[ax_wrench_diag] main_window_title=" +
               debug_quoted(attribute_string(api_, main_.get(), ax::attr::kTitle).value_or("")) +
               " wrench_checkboxes_found=" + std::to_string(nth.counted) +
               " target_idx=" + std::to_string(*wrench_index_));
    if (nth.in_doubt) {
      // Whichever wrench would be pressed might be another device's.
      TF_LOG(log::Level::Info, kAxLogTarget,
             "[ax_wrench] a read failed while counting the wrenches; not pressing");
      return Drive::kFailed;
    }
    if (unrecognized(nth)) return Drive::kUnrecognized;
    ax::CfOwned wrench = std::move(nth.wrench);
    if (!wrench) wrench = find_wrench_near_focused(api_, live_.get(), match_);
    const std::optional<bool> desired = request_.desired_open_state;
    if (!wrench) {
      // Wanting it open, a press near the focus could just as well close it.
      if (desired == true) return Drive::kFailed;
      return drive_of(click_wrench_near_focused(api_, live_.get(), press_timeout(), match_));
    }
    const bool wanted = desired.value_or(true);
    const WrenchDrive drive =
        drive_wrench(api_, wrench.get(), wanted, desired ? 2 : 1, press_timeout());
    const WrenchStateResult& r = drive.result;
    if (desired) {
      TF_LOG(log::Level::Info, kAxLogTarget,
             std::string("[ax_wrench] open_plugin_window enforce desired=") + bit(*desired) +
                 " wrench_idx=" + std::to_string(*wrench_index_) + " action=" + r.action +
                 " confirmed=" + bit(r.confirmed) + " attempts=" + std::to_string(r.attempts));
    }
    if (r.is_open == wanted) return Drive::kDriven;
    return drive.press_unconfirmed ? Drive::kUnconfirmed : Drive::kFailed;
  }

  OpenPluginWindowResult found(const ax::CfOwned& window, bool clicked, std::string_view reason) {
    if (place(window)) return {std::string(reason), title_of(window), clicked, true};
    return {"opened_but_reposition_failed", title_of(window), clicked, false};
  }

  AxResult<OpenPluginWindowResult> run(DeviceChainActivation& once);

 private:
  OpenPluginWindowResult bounded_loop();
  OpenPluginWindowResult confirm_unanswered_press();
  OpenPluginWindowResult final_search(bool clicked);

  StallGuard& guard_;
  ax::Api& api_;  // the guard
  OpenPluginWindowRequest request_;
  std::string title_;
  ax::CfOwned live_;
  WrenchRecognition& recognition_;
  const WrenchMatch match_;  // the phrases as they were when the call began
  ax::CfOwned main_;
  std::size_t ordinal_ = 0;
  std::vector<ax::CfOwned> existing_;  // held so that handles stay comparable
  std::optional<std::uint32_t> wrench_index_;
  ax::Api::Clock::time_point deadline_{};
  bool placed_ = false;
  std::optional<Rect> bounds_read_;
  std::optional<Placement> position_only_;
  std::optional<bool> hidden_;
  std::optional<std::string> hide_error_;
};

AxResult<OpenPluginWindowResult> Opening::run(DeviceChainActivation& once) {
  const std::string key(util::trim(request_.plugin_instance_key.value_or("")));
  if (key.empty()) {
    return OpenPluginWindowResult{"invalid_instance_meta:missing_plugin_instance_key", std::nullopt,
                                  false, false};
  }
  if (!request_.title_instance_ordinal) {
    return OpenPluginWindowResult{"invalid_instance_meta:missing_title_instance_ordinal key=" +
                                      request_.plugin_instance_key.value_or(""),
                                  std::nullopt, false, false};
  }
  ordinal_ = *request_.title_instance_ordinal;
  Millis budget(std::min(request_.wait_timeout_ms, kMaxOpenBudgetMs));
  const auto started = api_.now();
  existing_ = windows();
  // Busy from before the opening (a plug-in still building the editor an
  // earlier press opened): slow, not gone. Asked again within the budget
  // until it answers; what the wait took comes off the budget.
  if (guard_.stalled()) {
    while (guard_.stalled() && api_.now() - started + kAskAgainAfter < budget) {
      api_.sleep_for(kAskAgainAfter);
      existing_ = windows();
    }
    budget -= std::min(budget, std::chrono::duration_cast<Millis>(api_.now() - started));
  }
  if (!request_.duplicate_title_group && existing_.size() > ordinal_) {
    const ax::CfOwned& window = existing_[ordinal_];
    return OpenPluginWindowResult{"already_open_ordinal", title_of(window), false, place(window)};
  }
  main_ = choose_main_live_window(api_, live_.get(), match_);
  if (!main_) return std::unexpected(AxError::not_found("live_main_window_not_found"));
  activate_device_chain_panel(api_, main_.get(), live_.get(), once);
  wrench_index_ = choose_wrench_index(request_.wrench_position_index, request_.leaf_device_index);
  deadline_ = api_.now() + budget;

  if (!request_.x || !request_.y || !request_.width || !request_.height) {
    refocus_main_window_if_needed(api_, live_.get(), main_.get());
    switch (trigger()) {
      case Drive::kDriven:
        return OpenPluginWindowResult{"opened_no_bounds", std::nullopt, true, false};
      case Drive::kFailed:
        return OpenPluginWindowResult{"locator_not_found", std::nullopt, false, false};
      case Drive::kUnrecognized:
        return OpenPluginWindowResult{"wrench_text_unrecognized", std::nullopt, false, false};
      case Drive::kUnconfirmed:
        return confirm_unanswered_press();
    }
  }
  return bounded_loop();
}

OpenPluginWindowResult Opening::bounded_loop() {
  const bool duplicate = request_.duplicate_title_group;
  bool clicked = false;
  for (int pass = 0; pass < kMaxOpenPasses; ++pass) {
    if (clicked) {
      // The window of an earlier press may have come after its wait.
      std::vector<ax::CfOwned> list = windows();
      if (ax::CfOwned window = new_window_in(list)) return found(window, true, "");
    } else if (!duplicate || request_.desired_open_state == true) {
      std::vector<ax::CfOwned> list = windows();
      if (list.size() > ordinal_) return found(list[ordinal_], false, "already_open_ordinal");
    }
    if (api_.now() >= deadline_) break;
    refocus_main_window_if_needed(api_, live_.get(), main_.get());
    // An unanswered press counts as a press: its window gets the wait below
    // before anything presses again (a second press would close it).
    const Drive drive = trigger();
    if (drive == Drive::kUnrecognized) {
      // Every further pass would count the same check boxes: say so now
      // instead of at the end of the budget.
      return {"wrench_text_unrecognized", std::nullopt, clicked, false};
    }
    if (drive == Drive::kFailed) {
      api_.sleep_for(kAfterFailedTrigger);
      continue;
    }
    const auto now = api_.now();
    if (now >= deadline_) {
      clicked = true;
      break;
    }
    const Millis wait =
        std::min(std::chrono::duration_cast<Millis>(deadline_ - now), Millis(kMaxWait));
    ax::CfOwned window = wait_for_new_window(wait);
    clicked = true;
    if (window) return found(window, true, "");
  }
  return final_search(clicked);
}

// Without bounds nothing waits for the window, except after a press whose
// answer never came: whether it opened is read, not assumed either way.
OpenPluginWindowResult Opening::confirm_unanswered_press() {
  // Closing: the wrench has been pressed and no window is to appear.
  if (request_.desired_open_state == false) return {"opened_no_bounds", std::nullopt, true, false};
  // What is left of the budget (the press may have taken most of it), and
  // never less than one wait for a window after a press.
  const Millis wait = std::max(std::chrono::duration_cast<Millis>(deadline_ - api_.now()),
                               Millis(kMaxWait));
  if (wait_for_new_window(wait)) {
    return {"opened_no_bounds", std::nullopt, true, false};
  }
  return {"ordinal_unreachable", std::nullopt, true, false};
}

OpenPluginWindowResult Opening::final_search(bool clicked) {
  ax::CfOwned window;
  if (clicked || request_.duplicate_title_group) {
    std::vector<ax::CfOwned> list = windows();
    window = new_window_in(list);
  } else {
    window = find_window_for_title_ordinal(api_, live_.get(), title_, ordinal_);
  }
  if (!window) {
    if (clicked) return {"ordinal_unreachable", std::nullopt, true, false};
    return {"locator_not_found", std::nullopt, false, false};
  }
  const char* reason = clicked                          ? "opened_after_timeout"
                       : request_.duplicate_title_group ? ""
                                                        : "already_open_ordinal";
  return found(window, clicked, reason);
}

}  // namespace

ax::Point device_chain_click_point(ax::Point at, ax::Size size) {
  return {at.x + kPanelX * size.width, at.y + kPanelY * size.height};
}

std::optional<std::string> click_point_covered(ax::Api& api, ax::Ref live, ax::Ref main_window,
                                               ax::Point click) {
  if (attribute_bool(api, main_window) == true) return "the main window is minimized";
  const ax::Copied hit = api.copy_element_at_position(live, click);
  if (hit.error != ax::kSuccess) {
    return "the hit test answered code " + std::to_string(hit.error);
  }
  if (api.type_id(hit.value.get()) != api.element_type_id()) return "the hit test found no element";
  // Up from the element found to the window that holds it.
  ax::CfOwned element = hit.value;
  for (int level = 0; level < kHitTestLevels && element; ++level) {
    if (api.equal(element.get(), main_window)) return std::nullopt;
    const auto role = attribute_string(api, element.get(), ax::attr::kRole);
    if (role == ax::role::kWindow) {
      return "another window covers it: " +
             debug_quoted(attribute_string(api, element.get(), ax::attr::kTitle).value_or(""));
    }
    if (role == ax::role::kApplication) return "the element there is in no window";
    element = attribute_ax_element(api, element.get(), ax::attr::kParent);
  }
  return "the element there is not in the main window";
}

void activate_device_chain_panel(ax::Api& api, ax::Ref main_window, ax::Ref live,
                                 DeviceChainActivation& once) {
  // Claimed before anything else: a failed or skipped click is not retried.
  if (!once.claim()) return;
  (void)api.perform_action(main_window, ax::action::kRaise);
  (void)set_app_frontmost(api, live);
  api.sleep_for(kBeforePanelClick);
  const auto at = position_of(api, main_window);
  if (!at) {
    TF_LOG(log::Level::Debug, kAxLogTarget, "[ax_activate_panel] cannot get main window position");
    return;
  }
  const auto size = size_of(api, main_window);
  if (!size) {
    TF_LOG(log::Level::Debug, kAxLogTarget, "[ax_activate_panel] cannot get main window size");
    return;
  }
  const ax::Point click = device_chain_click_point(*at, *size);
  // A click posted blind lands in whatever is there: a floating plug-in
  // window (a key plays a note, a knob moves) or another application.
  if (const auto why = click_point_covered(api, live, main_window, click)) {
    TF_LOG(log::Level::Info, kAxLogTarget,
           "[ax_activate_panel] not clicking device chain area at (" + whole(click.x) + ", " +
               whole(click.y) + "): " + *why);
    return;
  }
  TF_LOG(log::Level::Info, kAxLogTarget,
         "[ax_activate_panel] clicking device chain area at (" + whole(click.x) + ", " +
             whole(click.y) + ") window=(" + whole(at->x) + "," + whole(at->y) + "," +
             whole(size->width) + "," + whole(size->height) + ")");
  const ax::CfOwned down =
      api.create_mouse_event(ax::MouseEventType::LeftMouseDown, click, ax::MouseButton::Left);
  const ax::CfOwned up =
      api.create_mouse_event(ax::MouseEventType::LeftMouseUp, click, ax::MouseButton::Left);
  if (!down || !up) {
    TF_LOG(log::Level::Debug, kAxLogTarget,
           "[ax_activate_panel] CGEventCreateMouseEvent returned null");
    return;
  }
  api.post_event(down.get());
  api.sleep_for(kBetweenMouseEvents);
  api.post_event(up.get());
  api.sleep_for(kAfterPanelClick);
}

AxResult<OpenPluginWindowResult> open_plugin_window(ax::Api& system,
                                                    OpenPluginWindowRequest request,
                                                    DeviceChainActivation& once,
                                                    WrenchRecognition& recognition) {
  StallGuard guard(system);
  ax::Api& api = guard;
  if (auto gate = require_permission(api); !gate) return std::unexpected(gate.error());
  const auto pid = find_live_pid(api);
  if (!pid) return std::unexpected(AxError::not_found("live_process_not_found"));
  ax::CfOwned live = api.create_application(*pid);
  if (!live) {
    return std::unexpected(AxError::failed("failed to create AX application element for Live"));
  }
  if (request.allow_bring_to_front) {
    // Made frontmost, a hidden application may stay hidden: shown first.
    if (application_hidden(api, live.get()) == true) {
      (void)set_window_bool_attr(api, live.get(), ax::attr::kHidden, false);
    }
    (void)set_app_frontmost(api, live.get());
  }
  std::string title(util::trim(request.title));
  if (title.empty()) {
    return std::unexpected(AxError::failed("open_plugin_window requires non-empty title"));
  }
  // Hidden, or its windows elsewhere: no wrench is there to press, and every
  // pass would spend the budget finding nothing.
  if (auto shown = require_live_shown(api, live.get(), "open_plugin_window"); !shown) {
    return std::unexpected(std::move(shown.error()));
  }
  Opening opening(guard, std::move(request), std::move(title), std::move(live), recognition);
  auto result = opening.run(once);
  if (!result) return result;
  return opening.reported(std::move(*result));
}

}  // namespace tessaframe::platform::ax
