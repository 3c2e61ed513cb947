/*
 * Tests the log filter: parsing comma-separated directives that are either a bare level or
 * module=level, how a parsed Filter picks the level for a target, the default used before and
 * instead of any install, that filtered-out events cost no allocation, and replacing the global
 * filter while other threads read it. The filter is process-wide state, so several tests end with
 * install(std::nullopt) to leave the default for later ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "unit/log/alloc_probe.hpp"

namespace tessaframe::log {
namespace {

TEST(LogFilterTest, ParseAcceptsDirectiveListsAndRejectsAnyBadDirective) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // Names and levels are trimmed and levels match in any case; "warning" and "verbose" are not
  // levels, a trailing comma is allowed but an empty list, a lone comma or an empty directive
  // between commas is not, and names may hold dots, hyphens and underscores but not spaces or
  // brackets.
  const Case cases[] = {
      {"info", true},
      {" DEBUG ", true},
      {"ipc::server=debug", true},
      {" ipc = Warn , error ", true},
      {"trace,platform::macos::window_controller=off", true},
      {"info,", true},
      {"a.b-c_d=info", true},
      {"", false},
      {"   ", false},
      {",", false},
      {"verbose", false},
      {"warning", false},
      {"ipc", false},  // a bare word that is no level
      {"=info", false},
      {"ipc=", false},
      {"ipc=loud", false},
      {"ipc=info=debug", false},
      {"info,bogus", false},
      {"ipc server=info", false},
      {"ipc[request]=info", false},
      {"ipc=info,=debug", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(Filter::parse(c.text).has_value(), c.valid);
  }
}

TEST(LogFilterTest, MostSpecificMatchingTargetDecides) {
  struct Case {
    std::string_view filter;
    Level level;
    std::string_view target;
    bool expected;
  };
  // With "ipc=trace,ipc::server=error,ipc::server::tls=info", target ipc::server::tls takes info
  // from its own directive, ipc::server takes error, and ipc::other falls back to ipc's trace. A
  // bare level sets the level for targets no module covers, and of two directives for the same
  // module the later wins.
  const Case cases[] = {
      {"info", Level::Info, "ipc::server", true},
      {"info", Level::Debug, "ipc::server", false},
      {"info", Level::Error, "", true},
      {"warn,ipc=debug", Level::Debug, "ipc", true},
      {"warn,ipc=debug", Level::Debug, "ipc::server", true},
      {"warn,ipc=debug", Level::Debug, "ipcx", false},  // a name prefix is no module prefix
      {"warn,ipc=debug", Level::Info, "core", false},
      {"warn,ipc=debug", Level::Warn, "core", true},
      {"debug,ipc::server=off", Level::Error, "ipc::server", false},
      {"debug,ipc::server=off", Level::Error, "ipc::server::tls", false},
      {"debug,ipc::server=off", Level::Debug, "ipc::serverx", true},
      {"ipc=trace,ipc::server=error,ipc::server::tls=info", Level::Info, "ipc::server::tls", true},
      {"ipc=trace,ipc::server=error,ipc::server::tls=info", Level::Info, "ipc::server", false},
      {"ipc=trace,ipc::server=error,ipc::server::tls=info", Level::Trace, "ipc::other", true},
      {"ipc::server=error,ipc=trace", Level::Trace, "ipc::server", false},  // order is irrelevant
      {"ipc=trace", Level::Error, "core", false},  // no directive covers core
      {"info,ipc::trace=info", Level::Debug, "ipc::trace", false},
      {"info,ipc::trace=info", Level::Info, "ipc::trace", true},
      {"info,warn", Level::Info, "core", false},  // the later directive replaces the earlier
      {"ipc=debug, ipc=error", Level::Warn, "ipc", false},
      {"OFF", Level::Error, "core", false},
      {"Off,core=Error", Level::Error, "core::storage", true},
      {" ipc = Warn , error ", Level::Warn, "ipc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + std::string(c.target) + " / " +
                 std::to_string(static_cast<int>(c.level)));
    const auto filter = Filter::parse(c.filter);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->enabled(c.level, c.target), c.expected);
  }
}

// The default admits Info but not Debug, both for an ordinary target and for the request trace
// target.
bool admits_exactly_the_default() {
  return enabled(Level::Info, "core") && !enabled(Level::Debug, "core") &&
         enabled(Level::Info, kRequestTraceTarget) && !enabled(Level::Debug, kRequestTraceTarget);
}

TEST(LogFilterTest, DefaultAppliesBeforeInstall) {
  // A re-executed child process has never installed a filter, whatever ran before here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports the check through its exit code, 0 meaning it saw exactly the default.
  EXPECT_EXIT(std::exit(admits_exactly_the_default() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(LogFilterTest, InstallFallsBackToTheDefaultSilently) {
  const std::optional<std::string_view> unusable[] = {std::nullopt, "", "nonsense", "ipc=loud"};
  for (const auto& text : unusable) {
    SCOPED_TRACE(std::string(text.value_or("<unset>")));
    // Installing "error" first means each check below passes only if the bad text really put the
    // default back, not because the default was still there.
    install("error");  // something other than the default first
    install(text);
    EXPECT_TRUE(admits_exactly_the_default());
  }
  install("ipc=debug");
  EXPECT_TRUE(enabled(Level::Debug, "ipc::server"));
  EXPECT_FALSE(enabled(Level::Error, "core"));
  // Leaves the default filter for the tests that follow.
  install(std::nullopt);
}

TEST(LogFilterTest, FilteredOutEventsNeitherFormatNorAllocate) {
  // Each event below is rejected: Debug for ipc is below info, Warn for platform::macos is below
  // error, core::storage is off, the Debug span on the request trace target falls under ipc=info,
  // and Info for core is below warn.
  set_filter(*Filter::parse("warn,ipc=info,platform::macos=error,core::storage=off"));
  const std::string long_text(200, 'x');
  {
    testing::AllocationCounter counter;
    TF_LOG(Level::Debug, "ipc::server", "ignored", {"text", long_text}, {"count", 3},
           {"built", std::string(100, 'y')}, {"ratio", 0.5}, {"flag", true});
    TF_LOG(Level::Warn, "platform::macos::window_controller", "ignored",
           {"built", std::string(100, 'y')});
    TF_LOG(Level::Error, "core::storage", "ignored", {"built", std::string(100, 'y')});
    const Span span(Level::Debug, kRequestTraceTarget, "request", {{"uri", long_text}});
    TF_LOG_IN(span, Level::Info, "core", "ignored", {"built", std::string(100, 'y')});
    EXPECT_FALSE(span.enabled());
    // Zero is only possible if rejected events never evaluate their field arguments, since each
    // std::string(100, 'y') would allocate.
    EXPECT_EQ(counter.count(), 0);
  }
  // The counter does see an event that passes, so the zero above means something.
  std::vector<std::string> captured;
  capture_stderr_for_testing(&captured);
  {
    testing::AllocationCounter counter;
    TF_LOG(Level::Warn, "core", "admitted", {"text", long_text});
    // An admitted event does allocate, so the counter is shown to see allocations.
    EXPECT_GT(counter.count(), 0);
  }
  capture_stderr_for_testing(nullptr);
  EXPECT_EQ(captured.size(), 1u);
}

TEST(LogFilterTest, ReplacingTheFilterWhileOtherThreadsReadIsSafe) {
  const Filter quiet = *Filter::parse("error");
  const Filter loud = *Filter::parse("trace");
  set_filter(quiet);
  std::atomic<bool> stop{false};
  std::atomic<bool> inconsistent{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Either filter admits errors; only the loud one admits info.
        if (!enabled(Level::Error, "core::x")) inconsistent = true;
        (void)enabled(Level::Info, "core::x");
      }
    });
  }
  // The last pass is i = 499, odd, which sets the quiet filter.
  for (int i = 0; i < 500; ++i) set_filter(i % 2 == 0 ? loud : quiet);
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_FALSE(inconsistent.load());
  EXPECT_FALSE(enabled(Level::Trace, "core::x"));  // the last one set was quiet
  install(std::nullopt);
}

}  // namespace
}  // namespace tessaframe::log
