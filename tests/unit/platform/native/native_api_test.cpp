// What the layer tests cannot reach of the native implementation: arguments
// the framework would not survive, strings in both of its storage forms, and
// the audit of the framework stand-in itself.
#include "platform/macos/native/native_api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_cf/fake_cf.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

namespace fake_cf = tessaframe::testing::fake_cf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class NativeApiTest : public AxTest {};

TEST_F(NativeApiTest, WrongArgumentsGiveCodesNotFrameworkCalls) {
  add_app("Notes", kNotesPid);
  const ax::CfOwned text = api().create_string("AXTitle");
  const ax::CfOwned point = api().create_point_value({1, 2});
  for (const ax::Ref element : {ax::Ref{nullptr}, text.get(), point.get()}) {
    EXPECT_EQ(api().copy_attribute_value(element, ax::attr::kTitle).error,
              ax::kErrorIllegalArgument);
    EXPECT_EQ(api().set_attribute_value(element, ax::attr::kPosition, point.get()),
              ax::kErrorIllegalArgument);
    EXPECT_EQ(api().perform_action(element, ax::action::kRaise), ax::kErrorIllegalArgument);
  }
  const ax::CfOwned app = api().create_application(kNotesPid);
  ASSERT_TRUE(app);
  EXPECT_EQ(api().set_attribute_value(app.get(), ax::attr::kPosition, nullptr),
            ax::kErrorIllegalArgument);
  EXPECT_FALSE(api().create_application(0));
  EXPECT_FALSE(api().create_application(-1));

  // Reads of the wrong kind are empty answers.
  EXPECT_EQ(api().type_id(nullptr), 0u);
  EXPECT_EQ(api().array_count(text.get()), 0);
  EXPECT_EQ(api().array_value_at(text.get(), 0), nullptr);
  EXPECT_EQ(api().string_to_utf8(point.get()), std::nullopt);
  EXPECT_EQ(api().number_to_int64(text.get()), std::nullopt);
  EXPECT_FALSE(api().boolean_value(text.get()));
  EXPECT_EQ(api().value_type(text.get()), ax::ValueType::Illegal);
  EXPECT_EQ(api().value_size(point.get()), std::nullopt);
  EXPECT_EQ(api().value_point(point.get()), (ax::Point{1, 2}));
  EXPECT_EQ(api().retain(nullptr), nullptr);
  api().release(nullptr);
  api().post_event(nullptr);
  EXPECT_FALSE(api().create_dictionary(nullptr, api().boolean_true()));
}

TEST_F(NativeApiTest, ArrayIndexesOutsideTheListAreNull) {
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "One");
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::Copied windows = api().copy_attribute_value(app.get(), ax::attr::kWindows);
  ASSERT_EQ(windows.error, ax::kSuccess);
  EXPECT_EQ(api().array_count(windows.value.get()), 1);
  EXPECT_NE(api().array_value_at(windows.value.get(), 0), nullptr);
  EXPECT_EQ(api().array_value_at(windows.value.get(), 1), nullptr);
  EXPECT_EQ(api().array_value_at(windows.value.get(), -1), nullptr);
}

TEST_F(NativeApiTest, StringsRoundTripInBothStorageForms) {
  struct Case {
    const char* name;
    std::string text;
  };
  // ASCII comes through the direct pointer; the rest through the byte copy.
  const Case cases[] = {
      {"ascii", "1-Audio/Reverb"},
      {"empty", ""},
      {"two-byte", "Caf\u00e9 \u00fcber"},
      {"outside the basic plane", "Piano \U0001F3B9 roll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ax::CfOwned s = api().create_string(c.text);
    ASSERT_TRUE(s);
    EXPECT_EQ(api().type_id(s.get()), api().string_type_id());
    EXPECT_EQ(api().string_to_utf8(s.get()), c.text);
  }
  EXPECT_FALSE(api().create_string("bad \xff byte"));
  EXPECT_FALSE(api().create_string("cut \xe2\x82"));
}

TEST_F(NativeApiTest, StringWithoutUtf8FormReadsEmpty) {
  // A lone surrogate: valid in the framework's UTF-16, impossible in UTF-8.
  const ax::CfOwned s = ax::CfOwned::adopt(api(), fake_cf::create_utf16_string(u"ab\xd800"
                                                                               u"cd"));
  EXPECT_EQ(api().string_to_utf8(s.get()), std::string());
  EXPECT_EQ(ax::cf_type_to_string(api(), s.get()), std::string());
}

TEST_F(NativeApiTest, NumbersReadOnlyWhenWhole) {
  add_app("Live", kLivePid);
  const NodeId w = add_window(kLivePid, "Demo Set");
  desktop().add_control(w, {.role = "AXSlider", .title = "whole", .value = std::int64_t{-7}});
  desktop().add_control(w, {.role = "AXSlider", .title = "fraction", .value = 0.25});
  const ax::CfOwned app = api().create_application(kLivePid);
  const std::vector<ax::CfOwned> windows =
      ax::attribute_ax_elements(api(), app.get(), ax::attr::kWindows);
  ASSERT_EQ(windows.size(), 1u);
  std::vector<std::optional<std::int64_t>> read;
  for (const ax::CfOwned& child :
       ax::attribute_ax_elements(api(), windows[0].get(), ax::attr::kChildren)) {
    const ax::Copied value = api().copy_attribute_value(child.get(), ax::attr::kValue);
    if (value.error != ax::kSuccess || api().type_id(value.value.get()) != api().number_type_id()) {
      continue;
    }
    read.push_back(api().number_to_int64(value.value.get()));
  }
  EXPECT_THAT(read, ::testing::ElementsAre(std::optional<std::int64_t>(-7), std::nullopt));
}

TEST_F(NativeApiTest, RefusedWritesKeepTheFrameworkCode) {
  add_app("Notes", kNotesPid);
  const NodeId w = add_window(kNotesPid, "List");
  desktop().set_window_quirks(w, {.refuse_position = ax::kErrorCannotComplete});
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::CfOwned window = ax::find_window_for_title(api(), app.get(), "List");
  const ax::CfOwned point = api().create_point_value({5, 6});
  EXPECT_EQ(api().set_attribute_value(window.get(), ax::attr::kPosition, point.get()),
            ax::kErrorCannotComplete);
  EXPECT_EQ(api().copy_attribute_value(window.get(), "AXNoSuchThing").error,
            ax::kErrorAttributeUnsupported);
}

TEST_F(NativeApiTest, EveryCopyOfAnElementIsItsOwnReference) {
  add_app("Notes", kNotesPid);
  add_window(kNotesPid, "List");
  const ax::CfOwned app = api().create_application(kNotesPid);
  const ax::CfOwned a = ax::find_window_for_title(api(), app.get(), "List");
  const ax::CfOwned b = ax::find_window_for_title(api(), app.get(), "List");
  // As on a Mac: the same window, two different references.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(title_of(a), title_of(b));
}

TEST_F(NativeApiTest, ClicksReachTheDesktopInOrder) {
  for (const auto type : {ax::MouseEventType::LeftMouseDown, ax::MouseEventType::LeftMouseUp}) {
    const ax::CfOwned event = api().create_mouse_event(type, {30, 40}, ax::MouseButton::Left);
    ASSERT_TRUE(event);
    api().post_event(event.get());
  }
  const auto posted = desktop().posted_events();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, ax::MouseEventType::LeftMouseDown);
  EXPECT_EQ(posted[1].type, ax::MouseEventType::LeftMouseUp);
  EXPECT_EQ(posted[1].at, (ax::Point{30, 40}));

  desktop().set_mouse_events_unavailable(true);
  EXPECT_FALSE(
      api().create_mouse_event(ax::MouseEventType::LeftMouseDown, {1, 1}, ax::MouseButton::Left));
}

TEST_F(NativeApiTest, AuditSeesLeaksAndDoubleReleases) {
  add_app("Notes", kNotesPid);
  const ax::Ref leaked = api().retain(api().create_string("kept").get());
  EXPECT_THAT(backend_.audit(), HasSubstr("1 reference(s) never released"));
  api().release(leaked);
  EXPECT_EQ(backend_.audit(), "");
  api().release(leaked);
  EXPECT_THAT(backend_.audit(), HasSubstr("CFRelease: freed CFString used"));
  fake_cf::reset();
  EXPECT_THAT(fake_cf::audit().faults, IsEmpty());
}

}  // namespace
}  // namespace tessaframe::platform::testing
