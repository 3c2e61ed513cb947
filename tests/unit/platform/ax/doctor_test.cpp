// The permission doctor: its verdicts and advice, the memory of earlier
// prompts, the launch check over a simulated desktop, and the trust cache
// behind health's "accessibility_trusted".
#include "platform/ax/doctor.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "log/log.hpp"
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

// Builds the facts of a build installed under /Applications with the identifier above, signed with
// an identity unless told otherwise; the translocation and temporary-location flags keep their
// defaults.
ax::CodeFacts installed(ax::Signing signing = ax::Signing::kIdentity) {
  return {.bundle_path = "/Applications/Tessaframe Helper.app",
          .bundle_identifier = kBundleId,
          .signing = signing};
}

// Ends every line with a newline, so one substring check covers all the advice at once; an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(DoctorDiagnoseTest, VerdictAndAdviceFollowTheFacts) {
  // The reset command expected for this identifier; the identity case below must not suggest it.
  const std::string reset = "tccutil reset Accessibility app.tessaframe.helper";
  const std::string pane(ax::kAccessibilitySettingsUrl);
  struct Case {
    const char* name;
    ax::DoctorFacts facts;
    ax::Verdict verdict;
    std::vector<std::string> advice_has;
    std::vector<std::string> advice_lacks;
  };
  // Facts of a build run from the AppTranslocation folder, which the path test below counts as
  // both translocated and temporary; its advice must point to the Applications folder.
  ax::CodeFacts translocated = installed();
  translocated.bundle_path = "/private/var/folders/x/AppTranslocation/1234/d/Tessaframe Helper.app";
  translocated.translocated = true;
  translocated.temporary_location = true;
  // DoctorFacts is filled by position as used here: trusted, code facts, asked before, and whether
  // the earlier prompt came from another build. A trusted ad hoc build still gets a warning and no
  // settings pane, and a build without an identifier gets the generic reset command.
  const Case cases[] = {
      {"trusted, signed, installed", {true, installed(), false}, ax::Verdict::kTrusted, {}, {}},
      {"never asked", {false, installed(), false}, ax::Verdict::kNotGranted, {pane, reset}, {}},
      // An identity keeps its grant across rebuilds: nothing to reset.
      {"identity, asked at an earlier launch", {false, installed(), true, true},
       ax::Verdict::kNotGranted, {pane}, {reset}},
      {"ad hoc, asked by another build", {false, installed(ax::Signing::kAdHoc), true, true},
       ax::Verdict::kGrantedToAnotherBuild, {reset, pane}, {}},
      {"ad hoc, asked by this build", {false, installed(ax::Signing::kAdHoc), true, false},
       ax::Verdict::kNotGranted, {pane, reset}, {}},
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
    // Only a trusted case that expects no advice must have none at all; "trusted, but ad hoc"
    // still carries its signing warning.
    if (c.verdict == ax::Verdict::kTrusted && c.advice_has.empty()) {
      EXPECT_THAT(report.advice, IsEmpty());
    }

    // The text and the JSON carry every fact.
    const std::string text = ax::report_text(report);
    EXPECT_THAT(text, AllOf(HasSubstr(report.summary), HasSubstr("signing: "),
                            HasSubstr("translocated: "), HasSubstr("bundle identifier: ")));
    // The JSON must echo the input trust and signing, name the verdict, and list exactly as many
    // advice lines as the report.
    const nlohmann::json json = ax::report_json(report);
    EXPECT_EQ(json["accessibility_trusted"], c.facts.trusted);
    EXPECT_EQ(json["verdict"], ax::verdict_name(c.verdict));
    EXPECT_EQ(json["signing"], ax::signing_name(c.facts.code.signing));
    EXPECT_EQ(json["advice"].size(), report.advice.size());
  }
  // An ad hoc build prompted by another build is stated as granted to another build, without
  // "may".
  EXPECT_THAT(ax::diagnose({false, installed(ax::Signing::kAdHoc), true, true}).summary,
              HasSubstr("granted to another build"));
  // Asked before by this build (or one whose hash is unknown) and still not
  // trusted: the prompt was dismissed, or answered for another copy.
  for (const bool changed : {false, true}) {
    // An unsigned build says "may" whether or not the build changed, since its hash cannot tell
    // builds apart.
    EXPECT_THAT(ax::diagnose({false, installed(ax::Signing::kUnsigned), true, changed}).summary,
                HasSubstr("may be granted to another build"));
  }
  EXPECT_THAT(ax::diagnose({false, installed(ax::Signing::kAdHoc), true, false}).summary,
              HasSubstr("may be granted to another build"));
  // Never prompted, or an identity build prompted before, gives no reason to mention another
  // build.
  EXPECT_THAT(ax::diagnose({false, installed(ax::Signing::kAdHoc), false}).summary,
              Not(HasSubstr("another build")));
  EXPECT_THAT(ax::diagnose({false, installed(), true, false}).summary,
              Not(HasSubstr("another build")));
}

// is_temporary_path takes an extra temporary root: "/scratch/t/" matches "/scratch/t/..." but not
// "/scratch/tea/...", and "/Users/me/tmpwork" does not count as /tmp. A translocated path is also
// temporary.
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
    // Keyed on the process id and the test name, so concurrent test processes and separate tests
    // never share a prompt memory; it is removed first in case an earlier crashed run left it
    // behind.
    memory_ = fs::temp_directory_path() / ("tf-doctor-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(memory_);
  }
  ~DoctorTest() override {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(memory_, ignored);
  }
  ax::PermissionDoctor launch(ax::CodeFacts code = installed()) {
    // Each call makes a new doctor, like a new launch of the program, over the same desktop and
    // the same prompt memory. The lambda hands back its own copy of the facts.
    return ax::PermissionDoctor(shared_api(), [code] { return code; }, memory_ / "config");
  }
  fs::path memory_;
};

// The ad hoc build "aa01" prompts first; later launches are judged against that remembered hash
// until a new launch check records "bb02".
TEST_F(DoctorTest, OnlyAnAdHocRebuildThatIsStillNotTrustedHasAStaleGrant) {
  desktop().set_trusted(false);
  const auto ad_hoc = [](const char* hash) {
    ax::CodeFacts code = installed(ax::Signing::kAdHoc);
    code.unique_hash = hash;
    return code;
  };
  {
    auto first = launch(ad_hoc("aa01"));
    EXPECT_EQ(first.check_on_launch().verdict, ax::Verdict::kNotGranted);
    // The launch check asks for the prompt exactly once; examine() never asks again.
    EXPECT_EQ(desktop().prompt_requests(), 1u);
    // Later reports of the same launch do not take their own prompt for an old one.
    EXPECT_EQ(first.examine().verdict, ax::Verdict::kNotGranted);
    EXPECT_EQ(desktop().prompt_requests(), 1u);
  }
  // The same build launched again: the prompt was its own.
  EXPECT_EQ(launch(ad_hoc("aa01")).examine().verdict, ax::Verdict::kNotGranted);
  // Rebuilt: the grant (if any) went to the old hash.
  EXPECT_EQ(launch(ad_hoc("bb02")).examine().verdict, ax::Verdict::kGrantedToAnotherBuild);
  // Signed with an identity: a grant would hold across the rebuild.
  ax::CodeFacts signed_build = installed();
  signed_build.unique_hash = "bb02";
  EXPECT_EQ(launch(signed_build).examine().verdict, ax::Verdict::kNotGranted);
  // The memory follows the build that prompted last.
  EXPECT_EQ(launch(ad_hoc("bb02")).check_on_launch().verdict, ax::Verdict::kGrantedToAnotherBuild);
  EXPECT_EQ(ax::prompted_build(memory_ / "config", kBundleId), "bb02");
  EXPECT_EQ(launch(ad_hoc("bb02")).examine().verdict, ax::Verdict::kNotGranted);
  // Another bundle identifier is another program: nothing was asked for it.
  ax::CodeFacts other = installed();
  other.bundle_identifier = "app.tessaframe.helper.dev";
  // The memory is keyed by bundle identifier, so a build with another identifier has never been
  // asked.
  EXPECT_EQ(launch(other).examine().verdict, ax::Verdict::kNotGranted);

  desktop().set_trusted(true);
  EXPECT_EQ(launch().check_on_launch().verdict, ax::Verdict::kTrusted);
}

// Each damaged file (empty, not JSON, a string where a list is expected, a list holding
// non-strings) reads as never prompted, and remembering a prompt rewrites it so that the next read
// succeeds.
TEST_F(DoctorTest, DamagedMemoryCountsAsNeverPrompted) {
  fs::create_directories(memory_ / "config");
  for (const char* content : {"", "not json", "{\"prompted\":\"app.tessaframe.helper\"}",
                              "{\"prompted\":[1,null]}"}) {
    SCOPED_TRACE(content);
    // The temporary stream truncates the file, writes the content and closes it before the read
    // below.
    std::ofstream(memory_ / "config" / "accessibility_prompts.json") << content;
    EXPECT_FALSE(ax::was_prompted_before(memory_ / "config", kBundleId));
    ax::remember_prompt(memory_ / "config", kBundleId);
    EXPECT_TRUE(ax::was_prompted_before(memory_ / "config", kBundleId));
  }
  // Remembering a second identifier keeps the first one, and an empty identifier never counts as
  // prompted.
  ax::remember_prompt(memory_ / "config", "other.id");
  EXPECT_TRUE(ax::was_prompted_before(memory_ / "config", kBundleId));
  EXPECT_TRUE(ax::was_prompted_before(memory_ / "config", "other.id"));
  EXPECT_FALSE(ax::was_prompted_before(memory_ / "config", ""));
}

TEST_F(DoctorTest, TrustGrantedAfterAWhileShowsUpInTheReport) {
  // On the virtual clock, trust arrives 3 s after launch: it is still missing at 2 s and present
  // at 3 s, so each examine() reads it again.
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
  // 100 reads within the same instant cost one system check.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(cache.trusted());
  EXPECT_EQ(desktop().trust_checks(), before + 1);

  desktop().set_trusted(true);
  // At 999 ms the cached false holds although the system now says true; at 1000 ms the cache asks
  // again, so two checks in all.
  desktop().sleep_for(999ms);
  EXPECT_FALSE(cache.trusted()) << "still within the second";
  desktop().sleep_for(1ms);
  EXPECT_TRUE(cache.trusted());
  EXPECT_EQ(desktop().trust_checks(), before + 2);
  // The cache never asks for the prompt.
  EXPECT_EQ(desktop().prompt_requests(), 0u);
}

TEST_F(DoctorTest, TrustArrivingWhileRunningIsLoggedOnce) {
  std::vector<std::string> lines;
  log::capture_stderr_for_testing(&lines);
  const auto granted = [&] {
    std::size_t n = 0;
    for (const auto& line : lines) {
      // The bool adds 1 for each captured line that holds the message.
      n += line.find("accessibility permission granted while running") != std::string::npos;
    }
    return n;
  };
  desktop().set_trusted(false);
  ax::TrustCache cache(desktop_, [d = desktop_] { return d->now(); });
  EXPECT_FALSE(cache.trusted());
  desktop().set_trusted(true);
  for (int i = 0; i < 3; ++i) {
    desktop().sleep_for(1s);
    EXPECT_TRUE(cache.trusted());
  }
  // Capture is turned off before counting, so nothing more is written into the vector while it is
  // read.
  log::capture_stderr_for_testing(nullptr);
  // Trust goes from false to true once, and the three later reads log it once.
  EXPECT_EQ(granted(), 1u);
}

TEST(CodeFactsTest, SigningFromTheSignatureInformation) {
  struct Case {
    const char* what;
    bool identifier, certificates;
    std::optional<std::uint32_t> flags;
    ax::Signing expected;
  };
  // The arguments are: identifier present, certificate chain present, and the signature flags. A
  // certificate chain gives an identity, the ad hoc flag gives ad hoc, neither gives unknown, and
  // no identifier gives unsigned.
  const Case cases[] = {
      {"not signed at all: no identifier", false, false, std::nullopt, ax::Signing::kUnsigned},
      {"a certificate chain", true, true, 0u, ax::Signing::kIdentity},
      {"the ad-hoc flag", true, false, 0x0002u, ax::Signing::kAdHoc},
      {"neither", true, false, 0u, ax::Signing::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ax::classify_signing(c.identifier, c.certificates, c.flags), c.expected);
  }
}

}  // namespace
}  // namespace tessaframe::platform::testing
