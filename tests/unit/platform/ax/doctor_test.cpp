// The permission doctor: its verdicts and advice, the memory of earlier
// prompts, the launch check over a simulated desktop, and the trust cache
// behind health's "accessibility_trusted".
#include "platform/ax/doctor.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ax/trust_cache.hpp"
#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

constexpr const char* kBundleId = "app.tessaframe.helper";

ax::CodeFacts installed(ax::Signing signing = ax::Signing::kIdentity) {
  return {.bundle_path = "/Applications/Tessaframe Helper.app",
          .bundle_identifier = kBundleId,
          .signing = signing};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(DoctorDiagnoseTest, VerdictAndAdviceFollowTheFacts) {
  const std::string reset = "tccutil reset Accessibility app.tessaframe.helper";
  const std::string pane(ax::kAccessibilitySettingsUrl);
  struct Case {
    const char* name;
    ax::DoctorFacts facts;
    ax::Verdict verdict;
    std::vector<std::string> advice_has;
    std::vector<std::string> advice_lacks;
  };
  ax::CodeFacts translocated = installed();
  translocated.bundle_path = "/private/var/folders/x/AppTranslocation/1234/d/Tessaframe Helper.app";
  translocated.translocated = true;
  translocated.temporary_location = true;
  const Case cases[] = {
      {"trusted, signed, installed", {true, installed(), false}, ax::Verdict::kTrusted, {}, {}},
      {"never asked", {false, installed(), false}, ax::Verdict::kNotGranted, {pane, reset}, {}},
      {"asked at an earlier launch", {false, installed(), true},
       ax::Verdict::kGrantedToAnotherBuild, {reset, pane}, {}},
      {"trusted, but ad hoc", {true, installed(ax::Signing::kAdHoc), true}, ax::Verdict::kTrusted,
       {"not signed with an identity"}, {pane}},
      {"translocated", {false, translocated, false}, ax::Verdict::kNotGranted,
       {"Applications folder"}, {}},
      {"no identifier", {false, {.bundle_path = "/usr/local/bin"}, false},
       ax::Verdict::kNotGranted, {"tccutil reset Accessibility <bundle id>"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ax::DoctorReport report = ax::diagnose(c.facts);
    EXPECT_EQ(report.verdict, c.verdict);
    const std::string advice = joined(report.advice);
    for (const auto& wanted : c.advice_has) EXPECT_THAT(advice, HasSubstr(wanted));
    for (const auto& unwanted : c.advice_lacks) EXPECT_THAT(advice, Not(HasSubstr(unwanted)));
    if (c.verdict == ax::Verdict::kTrusted && c.advice_has.empty()) {
      EXPECT_THAT(report.advice, IsEmpty());
    }

    // The text and the JSON carry every fact.
    const std::string text = ax::report_text(report);
    EXPECT_THAT(text, AllOf(HasSubstr(report.summary), HasSubstr("signing: "),
                            HasSubstr("translocated: "), HasSubstr("bundle identifier: ")));
    const nlohmann::json json = ax::report_json(report);
    EXPECT_EQ(json["accessibility_trusted"], c.facts.trusted);
    EXPECT_EQ(json["verdict"], ax::verdict_name(c.verdict));
    EXPECT_EQ(json["signing"], ax::signing_name(c.facts.code.signing));
    EXPECT_EQ(json["advice"].size(), report.advice.size());
  }
  EXPECT_THAT(ax::diagnose({false, installed(), true}).summary,
              HasSubstr("granted to another build"));
}

TEST(DoctorPathTest, TranslocatedAndTemporaryLocations) {
  struct Case {
    const char* path;
    bool translocated;
    bool temporary;
  };
  for (const Case& c : {
           Case{"/Applications/Tessaframe Helper.app", false, false},
           Case{"/private/var/folders/ab/T/AppTranslocation/9F/d/Tessaframe Helper.app", true, true},
           Case{"/tmp/build/Tessaframe Helper.app", false, true},
           Case{"/Users/me/tmpwork/Tessaframe Helper.app", false, false},
           Case{"/scratch/t/Tessaframe Helper.app", false, true},
           Case{"/scratch/tea/Tessaframe Helper.app", false, false},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ax::is_translocated_path(c.path), c.translocated);
    EXPECT_EQ(ax::is_temporary_path(c.path, "/scratch/t/"), c.temporary);
  }
}

class DoctorTest : public AxTest {
 protected:
  DoctorTest() {
    memory_ = fs::temp_directory_path() / ("tf-doctor-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(memory_);
  }
  ~DoctorTest() override {
    std::error_code ignored;
    fs::remove_all(memory_, ignored);
  }
  ax::PermissionDoctor launch(ax::CodeFacts code = installed()) {
    return ax::PermissionDoctor(shared_api(), [code] { return code; }, memory_ / "config");
  }
  fs::path memory_;
};

TEST_F(DoctorTest, ANewLaunchOfTheSameBundleThatIsStillNotTrustedHasAStaleGrant) {
  desktop().set_trusted(false);
  {
    auto first = launch();
    EXPECT_EQ(first.check_on_launch().verdict, ax::Verdict::kNotGranted);
    EXPECT_EQ(desktop().prompt_requests(), 1u);
    // Later reports of the same launch do not take their own prompt for an old one.
    EXPECT_EQ(first.examine().verdict, ax::Verdict::kNotGranted);
    EXPECT_EQ(desktop().prompt_requests(), 1u);
  }
  auto second = launch();
  EXPECT_EQ(second.check_on_launch().verdict, ax::Verdict::kGrantedToAnotherBuild);
  // Another bundle identifier is another program: nothing was asked for it.
  ax::CodeFacts other = installed();
  other.bundle_identifier = "app.tessaframe.helper.dev";
  EXPECT_EQ(launch(other).examine().verdict, ax::Verdict::kNotGranted);

  desktop().set_trusted(true);
  EXPECT_EQ(launch().check_on_launch().verdict, ax::Verdict::kTrusted);
}

TEST_F(DoctorTest, DamagedMemoryCountsAsNeverPrompted) {
  fs::create_directories(memory_ / "config");
  for (const char* content : {"", "not json", "{\"prompted\":\"app.tessaframe.helper\"}",
                              "{\"prompted\":[1,null]}"}) {
    SCOPED_TRACE(content);
    std::ofstream(memory_ / "config" / "accessibility_prompts.json") << content;
    EXPECT_FALSE(ax::was_prompted_before(memory_ / "config", kBundleId));
    ax::remember_prompt(memory_ / "config", kBundleId);
    EXPECT_TRUE(ax::was_prompted_before(memory_ / "config", kBundleId));
  }
  ax::remember_prompt(memory_ / "config", "other.id");
  EXPECT_TRUE(ax::was_prompted_before(memory_ / "config", kBundleId));
  EXPECT_TRUE(ax::was_prompted_before(memory_ / "config", "other.id"));
  EXPECT_FALSE(ax::was_prompted_before(memory_ / "config", ""));
}

TEST_F(DoctorTest, TrustGrantedAfterAWhileShowsUpInTheReport) {
  desktop().set_trusted_after(3s);
  auto doctor = launch();
  EXPECT_FALSE(doctor.check_on_launch().facts.trusted);
  desktop().sleep_for(2s);
  EXPECT_FALSE(doctor.examine().facts.trusted);
  desktop().sleep_for(1s);
  EXPECT_EQ(doctor.examine().verdict, ax::Verdict::kTrusted);
}

TEST_F(DoctorTest, TheTrustCacheAsksTheSystemAtMostOncePerSecond) {
  desktop().set_trusted(false);
  // Over the desktop itself: the cache's age is on the desktop's virtual clock.
  ax::TrustCache cache(desktop_, [d = desktop_] { return d->now(); });
  const std::size_t before = desktop().trust_checks();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(cache.trusted());
  EXPECT_EQ(desktop().trust_checks(), before + 1);

  desktop().set_trusted(true);
  desktop().sleep_for(999ms);
  EXPECT_FALSE(cache.trusted()) << "still within the second";
  desktop().sleep_for(1ms);
  EXPECT_TRUE(cache.trusted());
  EXPECT_EQ(desktop().trust_checks(), before + 2);
  // The cache never asks for the prompt.
  EXPECT_EQ(desktop().prompt_requests(), 0u);
}

}  // namespace
}  // namespace tessaframe::platform::testing
