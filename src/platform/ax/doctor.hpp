// The permission doctor: why the helper may not act on windows, in plain
// words, and what to do about it. Pure reasoning over facts read through the
// boundaries (the trust check of ax::Api, CodeFacts, and the memory of an
// earlier prompt); the shell shows the report, diagnostics writes it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ax/api.hpp"
#include "platform/ax/code_facts.hpp"

namespace tessaframe::platform::ax {

// Privacy & Security › Accessibility in System Settings.
inline constexpr std::string_view kAccessibilitySettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

enum class Verdict {
  kTrusted,
  // Never asked for, or asked for at this launch for the first time.
  kNotGranted,
  // An ad-hoc build asked for it at an earlier launch of the same bundle
  // identifier, that launch was another build (its unique hash differs), and
  // this one is not trusted: the switch in System Settings belongs to the old
  // build. An identity-signed build keeps its grant across rebuilds (its
  // designated requirement does not change), so it is never told this.
  kGrantedToAnotherBuild,
};

// "trusted", "not_granted", "granted_to_another_build".
std::string_view verdict_name(Verdict verdict);

struct DoctorFacts {
  bool trusted = false;
  CodeFacts code{};
  // The permission prompt was shown at an earlier launch of this bundle id.
  bool prompted_at_earlier_launch = false;
  // That launch was a build with another unique hash (both known).
  bool build_changed_since_prompt = false;
};

struct DoctorReport {
  DoctorFacts facts{};
  Verdict verdict = Verdict::kNotGranted;
  // One sentence.
  std::string summary{};
  // The steps, in order; empty when trusted and nothing else is wrong.
  std::vector<std::string> advice{};
};

DoctorReport diagnose(const DoctorFacts& facts);

// The report as the terminal prints it and the menu's alert shows it.
std::string report_text(const DoctorReport& report);
// The report as helper/doctor.json holds it.
nlohmann::json report_json(const DoctorReport& report);

// Remembers, per bundle identifier, that the permission prompt was shown and
// the unique hash of the build that showed it, in
// `directory`/accessibility_prompts.json. Unreadable or damaged memory counts
// as "never prompted": the doctor then says less, never something wrong.
bool was_prompted_before(const std::filesystem::path& directory,
                         std::string_view bundle_identifier);
// The unique hash remembered with the prompt; absent when none was.
std::optional<std::string> prompted_build(const std::filesystem::path& directory,
                                          std::string_view bundle_identifier);
void remember_prompt(const std::filesystem::path& directory, std::string_view bundle_identifier,
                     std::string_view unique_hash = {});

// The doctor of one process: it reads the earlier-prompt memory once, at
// launch, so that its own prompt does not make this launch look stale.
class PermissionDoctor {
 public:
  PermissionDoctor(std::shared_ptr<Api> api, CodeFactsSource code,
                   std::filesystem::path memory_directory);

  // Once at start: examines, asks for the prompt (at most once per Api) when
  // not trusted, remembers that it did, and logs one line with every fact.
  DoctorReport check_on_launch();
  // The facts as they are now; never prompts.
  DoctorReport examine();

 private:
  std::shared_ptr<Api> api_;
  CodeFactsSource code_;
  std::filesystem::path memory_directory_;
  std::optional<bool> prompted_at_earlier_launch_;
  std::optional<std::string> prompted_build_;
};

}  // namespace tessaframe::platform::ax
