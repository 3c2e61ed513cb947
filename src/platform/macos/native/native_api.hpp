// ax::Api over the real Accessibility, Core Foundation and Core Graphics
// entry points.
//
// Everything that can be checked before a framework call is checked here, so
// that a wrong argument gives an error code or an empty result instead of a
// crash inside the framework (which does not check): null references, objects
// of the wrong kind, array indexes out of range.
//
// The workspace listing and the clock come from `NativeHost`: on a Mac the
// workspace through the Objective-C runtime and the steady clock; in tests
// whatever the test needs. This file itself uses only C entry points.
//
// Thread safety: any operation on any thread; the instance holds no mutable
// state.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/ax/api.hpp"

namespace tessaframe::platform::macos::native {

// What the C entry points do not offer. Unset members: no workspace (the
// listing is absent), the steady clock and real sleeping.
struct NativeHost {
  using Listing = std::optional<std::vector<std::optional<ax::WorkspaceApplication>>>;
  std::function<Listing()> running_applications{};
  std::function<ax::Api::Clock::time_point()> now{};
  std::function<void(ax::Api::Clock::duration)> sleep_for{};
};

class NativeApi final : public ax::Api {
 public:
  explicit NativeApi(NativeHost host);

  bool is_process_trusted() override;
  bool is_process_trusted_with_options(ax::Ref options) override;
  ax::Error set_messaging_timeout(std::chrono::milliseconds timeout) override;
  ax::Error set_element_messaging_timeout(ax::Ref element,
                                          std::chrono::milliseconds timeout) override;
  ax::Error set_attribute_value(ax::Ref element, std::string_view attribute,
                                ax::Ref value) override;
  ax::Error perform_action(ax::Ref element, std::string_view action) override;
  ax::ValueType value_type(ax::Ref value) override;
  std::optional<ax::Point> value_point(ax::Ref value) override;
  std::optional<ax::Size> value_size(ax::Ref value) override;
  ax::TypeId type_id(ax::Ref object) override;
  ax::TypeId element_type_id() override;
  ax::TypeId value_type_id() override;
  ax::TypeId array_type_id() override;
  ax::TypeId string_type_id() override;
  ax::TypeId boolean_type_id() override;
  ax::TypeId number_type_id() override;
  std::int64_t array_count(ax::Ref array) override;
  ax::Ref array_value_at(ax::Ref array, std::int64_t index) override;
  // Absent for anything but a string; empty text for a string that has no
  // UTF-8 form (an unpaired surrogate).
  std::optional<std::string> string_to_utf8(ax::Ref string) override;
  std::optional<std::int64_t> number_to_int64(ax::Ref number) override;
  ax::Ref boolean_true() override;
  ax::Ref boolean_false() override;
  bool boolean_value(ax::Ref boolean) override;
  ax::Ref retain(ax::Ref object) override;
  void release(ax::Ref object) override;
  bool equal(ax::Ref a, ax::Ref b) override;
  void post_event(ax::Ref event) override;
  std::optional<std::vector<std::optional<ax::WorkspaceApplication>>>
  workspace_running_applications() override;
  Clock::time_point now() override;
  void sleep_for(Clock::duration duration) override;

 protected:
  ax::Ref create_application_raw(ax::Pid pid) override;
  ax::Error copy_attribute_value_raw(ax::Ref element, std::string_view attribute,
                                     ax::Ref* value) override;
  ax::Error copy_multiple_attribute_values_raw(ax::Ref element,
                                               std::span<const std::string_view> attributes,
                                               ax::Error* errors, ax::Ref* values) override;
  ax::Error copy_element_at_position_raw(ax::Ref application, ax::Point at,
                                         ax::Ref* element) override;
  ax::Ref create_point_value_raw(ax::Point p) override;
  ax::Ref create_size_value_raw(ax::Size s) override;
  ax::Ref create_string_raw(std::string_view utf8) override;
  ax::Ref create_dictionary_raw(ax::Ref key, ax::Ref value) override;
  ax::Ref create_mouse_event_raw(ax::MouseEventType type, ax::Point at,
                                 ax::MouseButton button) override;

 private:
  bool is_element(ax::Ref object);

  NativeHost host_;
};

}  // namespace tessaframe::platform::macos::native
