#include "shell/status_title.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "shell_test_support.hpp"

namespace tessaframe::shell {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeStatusBar;

// A revert timer on a clock the test moves. Like one sleeping thread per
// title, it keeps every armed revert and fires each at its own time, so the
// title logic is checked without the real timer's newest-only shortcut.
class ManualTimer final : public RevertTimer {
 public:
  explicit ManualTimer(RevertCallback on_due) : on_due_(std::move(on_due)) {}

  void arm(std::uint64_t version, std::chrono::milliseconds delay) override {
    armed_.push_back({now_ + delay, version});
  }

  // Moves the clock to `time`, firing what falls due in order of due time.
  void advance_to(std::chrono::milliseconds time) {
    std::ranges::stable_sort(armed_, {}, &Armed::due);
    while (!armed_.empty() && armed_.front().due <= time) {
      const Armed next = armed_.front();
      armed_.erase(armed_.begin());
      now_ = next.due;
      on_due_(next.version);
    }
    now_ = time;
  }

 private:
  struct Armed {
    std::chrono::milliseconds due;
    std::uint64_t version;
  };
  RevertCallback on_due_;
  std::chrono::milliseconds now_{0};
  std::vector<Armed> armed_;
};

class StatusTitleTest : public ::testing::Test {
 protected:
  StatusTitleTest()
      : title_([this](RevertCallback on_due) {
          auto timer = std::make_unique<ManualTimer>(std::move(on_due));
          timer_ = timer.get();
          return timer;
        }) {}

  FakeStatusBar bar_;
  ManualTimer* timer_ = nullptr;
  StatusTitle title_;
};

TEST_F(StatusTitleTest, AHoldOfZeroShowsTheTitleForHalfASecond) {
  title_.attach(bar_);
  title_.menu_bar_status_transient("Saved", 0);
  timer_->advance_to(499ms);
  EXPECT_EQ(bar_.last_title(), "Saved");
  timer_->advance_to(500ms);
  EXPECT_THAT(bar_.titles(), ElementsAre("TF: Idle", "Saved", "TF: Idle"));
}

TEST_F(StatusTitleTest, OnlyTheNewestTitlesRevertRestoresIdle) {
  title_.attach(bar_);
  title_.menu_bar_status_transient("A", 5000);
  timer_->advance_to(3000ms);
  title_.menu_bar_status_transient("B", 5000);
  timer_->advance_to(5000ms);  // A's revert: B is newer
  EXPECT_EQ(bar_.last_title(), "B");
  timer_->advance_to(7999ms);
  EXPECT_EQ(bar_.last_title(), "B");
  timer_->advance_to(8000ms);
  EXPECT_THAT(bar_.titles(), ElementsAre("TF: Idle", "A", "B", "TF: Idle"));
  EXPECT_EQ(title_.version(), 3u);  // A, B and the revert
}

TEST_F(StatusTitleTest, ARevertAlsoRetiresOlderReverts) {
  title_.attach(bar_);
  title_.menu_bar_status_transient("long", 10000);
  title_.menu_bar_status_transient("short", 0);
  timer_->advance_to(500ms);
  EXPECT_EQ(bar_.last_title(), "TF: Idle");
  title_.set_menu_bar_title("plain");  // not transient: stays
  timer_->advance_to(20000ms);
  EXPECT_THAT(bar_.titles(), ElementsAre("TF: Idle", "long", "short", "TF: Idle", "plain"));
}

TEST_F(StatusTitleTest, TitlesBeforeTheItemExistOnlyAdvanceTheCounter) {
  EXPECT_EQ(title_.set_menu_bar_title("early"), 1u);
  title_.menu_bar_status_transient("early too", 0);
  EXPECT_EQ(title_.version(), 2u);
  EXPECT_TRUE(bar_.titles().empty());
  title_.attach(bar_);  // the idle title, set directly
  EXPECT_EQ(title_.version(), 2u);
  timer_->advance_to(500ms);  // the early title's revert still counts
  EXPECT_EQ(title_.version(), 3u);
  EXPECT_THAT(bar_.titles(), ElementsAre("TF: Idle", "TF: Idle"));
  EXPECT_EQ(title_.set_menu_bar_title("now"), 4u);
  EXPECT_EQ(bar_.last_title(), "now");
}

TEST_F(StatusTitleTest, HoldsAreRaisedToHalfASecondAndCutAtTheLongest) {
  const std::pair<std::uint64_t, std::chrono::milliseconds> cases[] = {
      {0, 500ms},
      {499, 500ms},
      {500, 500ms},
      {5000, 5000ms},
      {std::numeric_limits<std::uint64_t>::max(), kLongestHold},
  };
  for (const auto& [hold, delay] : cases) {
    SCOPED_TRACE(hold);
    EXPECT_EQ(StatusTitle::revert_delay(hold), delay);
  }
}

TEST_F(StatusTitleTest, TitlesReachTheItemInCounterOrderWhileRevertsRace) {
  bar_.yield_in_set_title = true;
  title_.attach(bar_);
  constexpr int kRounds = 20000;
  std::vector<std::uint64_t> reverted;
  std::thread setter([&] {
    for (int i = 0; i < kRounds; ++i) title_.set_menu_bar_title("busy");
  });
  std::thread reverter([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::uint64_t version = title_.version();
      if (title_.revert_if_current(version)) reverted.push_back(version);
    }
  });
  setter.join();
  reverter.join();

  // titles[v] is the title of version v (titles[0] is the attach): each
  // successful revert of v showed idle as version v + 1, and nothing else did.
  const auto titles = bar_.titles();
  ASSERT_EQ(titles.size(), title_.version() + 1);
  std::vector<bool> idle(titles.size(), false);
  for (const std::uint64_t version : reverted) idle[version + 1] = true;
  for (std::size_t v = 1; v < titles.size(); ++v) {
    ASSERT_EQ(titles[v], idle[v] ? "TF: Idle" : "busy") << "version " << v;
  }
}

TEST(PendingRevertTest, KeepsOnlyTheNewestVersion) {
  using Clock = PendingRevert::Clock;
  const Clock::time_point t0{};
  PendingRevert pending;
  EXPECT_EQ(pending.due(), std::nullopt);
  EXPECT_TRUE(pending.arm(6, t0 + 5s));
  EXPECT_FALSE(pending.arm(5, t0 + 1s));  // older, armed late: dropped
  EXPECT_EQ(pending.due(), t0 + 5s);
  EXPECT_EQ(pending.take_due(t0 + 4s), std::nullopt);
  EXPECT_EQ(pending.take_due(t0 + 5s), 6u);
  EXPECT_EQ(pending.take_due(t0 + 6s), std::nullopt);
  EXPECT_FALSE(pending.arm(6, t0 + 9s));  // already served
  EXPECT_TRUE(pending.arm(7, t0 + 1s));   // newer, even if due sooner
  EXPECT_EQ(pending.take_due(t0 + 1s), 7u);
}

// The real timer thread, on the real clock.
TEST(RevertThreadTest, RevertsAfterTheHoldOnItsOneThread) {
  FakeStatusBar bar;
  StatusTitle title;
  title.attach(bar);
  const auto start = std::chrono::steady_clock::now();
  title.menu_bar_status_transient("Saved", 0);
  const auto deadline = start + 10s;
  while (bar.last_title() != "TF: Idle" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_THAT(bar.titles(), ElementsAre("TF: Idle", "Saved", "TF: Idle"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(RevertThreadTest, StopsAtOnceWithARevertStillPending) {
  std::vector<std::uint64_t> fired;
  {
    RevertThread timer([&](std::uint64_t version) { fired.push_back(version); });
    timer.arm(1, std::chrono::hours(24));
  }
  EXPECT_TRUE(fired.empty());
}

}  // namespace
}  // namespace tessaframe::shell
