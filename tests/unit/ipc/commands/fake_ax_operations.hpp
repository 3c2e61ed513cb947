// An in-memory AxOperations for tests of the window controller and the
// commands above it: a window list to report, switchable faults per operation
// (an AxError, or an exception, which the blocking pool turns into a join
// failure), optional per-operation overrides, and a record of every call.
//
// Thread-safe: the operations run on blocking-pool threads while the test
// thread configures and inspects the fake.
//
// Defaults: list_windows_native returns the configured windows; focus,
// visibility, bounds and position succeed; close_live_window_by_title returns
// `close_result` and, when it is true, removes the first window with exactly
// that title, so that a later listing no longer reports it; the opening and
// the wrench return their configured outcome and record their requests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_controller.hpp"
#include "platform/ax/operations.hpp"

namespace tessaframe::testing {

class FakeAxOperations final : public platform::ax::AxOperations {
 public:
  enum class Op {
    ListWindows,
    Focus,
    SetVisibility,
    SetBounds,
    SetPosition,
    CloseLiveWindow,
    OpenPluginWindow,
    WrenchState
  };

  struct Call {
    Op op = Op::ListWindows;
    std::string app_name;  // empty for ListWindows and CloseLiveWindow
    std::string title;     // empty for ListWindows
    std::optional<std::uint32_t> ordinal;
    bool visible = false;                              // SetVisibility only
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // SetBounds (x and y: SetPosition)
  };

  // What an operation does instead of its default. Unset members: default.
  struct Fault {
    std::optional<platform::ax::AxError> error;  // returned as the error
    std::optional<std::string> throw_what;  // thrown as std::runtime_error
  };

  // Runs before an operation's default (after a fault): an error it returns is
  // reported, success goes on with the default. It may block or throw.
  using Override = std::function<platform::ax::AxResult<void>(const Call&)>;

  void set_windows(std::vector<platform::ax::AxWindowInfo> windows) {
    std::lock_guard lk(mutex_);
    windows_ = std::move(windows);
  }
  std::vector<platform::ax::AxWindowInfo> windows() const {
    std::lock_guard lk(mutex_);
    return windows_;
  }

  void set_fault(Op op, Fault fault) {
    std::lock_guard lk(mutex_);
    faults_[index(op)] = std::move(fault);
  }
  void fail(Op op, platform::ax::AxError error) {
    Fault fault;
    fault.error = std::move(error);
    set_fault(op, std::move(fault));
  }
  void throw_on(Op op, std::string what) {
    Fault fault;
    fault.throw_what = std::move(what);
    set_fault(op, std::move(fault));
  }
  void clear_fault(Op op) { set_fault(op, Fault{}); }

  void set_override(Op op, Override fn) {
    std::lock_guard lk(mutex_);
    overrides_[index(op)] = std::move(fn);
  }

  void set_close_result(bool pressed) {
    std::lock_guard lk(mutex_);
    close_result_ = pressed;
  }

  void set_open_outcome(platform::ax::AxResult<platform::ax::OpenPluginWindowResult> outcome) {
    std::lock_guard lk(mutex_);
    open_outcome_ = std::move(outcome);
  }
  void set_wrench_outcome(platform::ax::AxResult<platform::ax::WrenchStateResult> outcome) {
    std::lock_guard lk(mutex_);
    wrench_outcome_ = std::move(outcome);
  }
  std::vector<platform::ax::OpenPluginWindowRequest> open_requests() const {
    std::lock_guard lk(mutex_);
    return open_requests_;
  }
  std::vector<platform::ax::WrenchStateRequest> wrench_requests() const {
    std::lock_guard lk(mutex_);
    return wrench_requests_;
  }

  std::vector<Call> calls() const {
    std::lock_guard lk(mutex_);
    return calls_;
  }
  std::vector<Call> calls(Op op) const {
    std::lock_guard lk(mutex_);
    std::vector<Call> out;
    for (const auto& c : calls_)
      if (c.op == op) out.push_back(c);
    return out;
  }
  void clear_calls() {
    std::lock_guard lk(mutex_);
    calls_.clear();
  }

  platform::ax::AxResult<std::vector<platform::ax::AxWindowInfo>> list_windows_native() override {
    Call call;
    call.op = Op::ListWindows;
    if (auto early = begin(call)) return std::unexpected(std::move(*early));
    std::lock_guard lk(mutex_);
    return windows_;
  }

  platform::ax::AxResult<void> focus_window_by_app_title(
      std::string_view app_name, std::string_view title,
      std::optional<std::uint32_t> ordinal) override {
    Call call;
    call.op = Op::Focus;
    call.app_name = app_name;
    call.title = title;
    call.ordinal = ordinal;
    if (auto early = begin(call)) return std::unexpected(std::move(*early));
    return {};
  }

  platform::ax::AxResult<void> set_window_visibility_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      bool visible) override {
    Call call;
    call.op = Op::SetVisibility;
    call.app_name = app_name;
    call.title = title;
    call.ordinal = ordinal;
    call.visible = visible;
    if (auto early = begin(call)) return std::unexpected(std::move(*early));
    return {};
  }

  platform::ax::AxResult<void> set_window_bounds_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override {
    Call call;
    call.op = Op::SetBounds;
    call.app_name = app_name;
    call.title = title;
    call.ordinal = ordinal;
    call.x = x;
    call.y = y;
    call.width = width;
    call.height = height;
    if (auto early = begin(call)) return std::unexpected(std::move(*early));
    return {};
  }

  platform::ax::AxResult<void> set_window_position_by_app_title_ordinal(
      std::string_view app_name, std::string_view title, std::optional<std::uint32_t> ordinal,
      std::int32_t x, std::int32_t y) override {
    Call call;
    call.op = Op::SetPosition;
    call.app_name = app_name;
    call.title = title;
    call.ordinal = ordinal;
    call.x = x;
    call.y = y;
    if (auto early = begin(call)) return std::unexpected(std::move(*early));
    return {};
  }

  // The listed window's frame by title (the first of that title); not
  // recorded as a call: it changes nothing.
  platform::ax::AxResult<std::optional<platform::ax::Rect>> window_frame_by_app_title_ordinal(
      std::string_view, std::string_view title, std::optional<std::uint32_t>) override {
    std::lock_guard lk(mutex_);
    for (const auto& w : windows_) {
      if (w.title != title) continue;
      return platform::ax::Rect{static_cast<std::int32_t>(w.x), static_cast<std::int32_t>(w.y),
                                static_cast<std::int32_t>(w.width),
                                static_cast<std::int32_t>(w.height)};
    }
    return std::optional<platform::ax::Rect>{};
  }

  platform::ax::AxResult<bool> close_live_window_by_title(std::string_view title) override {
    Call call;
    call.op = Op::CloseLiveWindow;
    call.title = title;
    if (auto early = begin(call)) return std::unexpected(std::move(*early));
    std::lock_guard lk(mutex_);
    if (!close_result_) return false;
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [&](const platform::ax::AxWindowInfo& w) { return w.title == title; });
    if (it != windows_.end()) windows_.erase(it);
    return true;
  }

  platform::ax::AxResult<platform::ax::OpenPluginWindowResult> open_plugin_window(
      platform::ax::OpenPluginWindowRequest request) override {
    Call call;
    call.op = Op::OpenPluginWindow;
    call.title = request.title;
    call.ordinal = request.title_instance_ordinal;
    {
      std::lock_guard lk(mutex_);
      open_requests_.push_back(request);
    }
    if (auto early = begin(call)) {
      return std::unexpected(std::move(*early));
    }
    std::lock_guard lk(mutex_);
    return open_outcome_;
  }

  platform::ax::AxResult<platform::ax::WrenchStateResult> query_or_enforce_wrench_state(
      const platform::ax::WrenchStateRequest& request) override {
    Call call;
    call.op = Op::WrenchState;
    {
      std::lock_guard lk(mutex_);
      wrench_requests_.push_back(request);
    }
    if (auto early = begin(call)) {
      return std::unexpected(std::move(*early));
    }
    std::lock_guard lk(mutex_);
    return wrench_outcome_;
  }

 private:
  static constexpr std::size_t kOps = 8;
  static std::size_t index(Op op) { return static_cast<std::size_t>(op); }

  // Records the call and applies a fault or override. Returns an error to
  // report, or nothing to go on with the default behaviour. May throw.
  std::optional<platform::ax::AxError> begin(const Call& call) {
    Fault fault;
    Override fn;
    {
      std::lock_guard lk(mutex_);
      calls_.push_back(call);
      fault = faults_[index(call.op)];
      fn = overrides_[index(call.op)];
    }
    if (fault.throw_what) throw std::runtime_error(*fault.throw_what);
    if (fault.error) return fault.error;
    if (fn) {
      // Run without the mutex: an override may block or call back into the fake.
      auto result = fn(call);
      if (!result) return result.error();
    }
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::vector<platform::ax::AxWindowInfo> windows_;
  Fault faults_[kOps]{};
  Override overrides_[kOps]{};
  bool close_result_ = true;
  platform::ax::AxResult<platform::ax::OpenPluginWindowResult> open_outcome_{};
  platform::ax::AxResult<platform::ax::WrenchStateResult> wrench_outcome_{};
  std::vector<platform::ax::OpenPluginWindowRequest> open_requests_;
  std::vector<platform::ax::WrenchStateRequest> wrench_requests_;
  std::vector<Call> calls_;
};

}  // namespace tessaframe::testing
