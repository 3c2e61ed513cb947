/*
 * Checks that WindowRegistry::refresh replaces the whole content, keyed by window id, instead of
 * merging with what was there. Each awaitable is driven to its end by run_coroutine before the
 * next call is made.
 */
#include "core/registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/core/run_coroutine.hpp"

namespace tessaframe::core {
namespace {

using testing::run_coroutine;

// Only id, app name and title are set here; every other WindowInfo field keeps its default.
WindowInfo window(std::string id, std::string title) {
  WindowInfo w;
  w.id = std::move(id);
  w.app_name = "Live";
  w.title = std::move(title);
  return w;
}

TEST(WindowRegistry, RefreshReplacesTheWholeContent) {
  WindowRegistry registry;
  run_coroutine(registry.refresh({window("a", "A"), window("b", "B")}));
  // The second refresh drops "a" and "b", which it does not list. Its two entries with id "d"
  // collapse into one, so the content holds 2 entries, not 3.
  run_coroutine(registry.refresh({window("c", "C"), window("d", "first"), window("d", "last")}));

  const auto content = run_coroutine(registry.windows());
  ASSERT_EQ(content.size(), 2u);
  EXPECT_FALSE(content.contains("a"));
  EXPECT_EQ(content.at("c").title, "C");
  EXPECT_EQ(content.at("d").title, "last");  // of one id the last wins

  // An empty list empties the registry rather than leaving the old content in place.
  run_coroutine(registry.refresh({}));
  EXPECT_TRUE(run_coroutine(registry.windows()).empty());
}

}  // namespace
}  // namespace tessaframe::core
