/*
 * Turns facts about trust, code signing, app location and earlier permission prompts into a
 * verdict, a one-sentence summary and ordered advice, and renders that report as text or JSON.
 * diagnose is pure; PermissionDoctor gathers the facts through Api, the code-facts source and a
 * small JSON memory file, and caches what that file says the first time it examines. The memory
 * file holds a "prompted" array of bundle identifiers and an optional "builds" object that maps
 * each identifier to the unique hash of the build that prompted. check_on_launch examines before
 * it remembers, so this launch's own prompt is never read back as an earlier one.
 */
#include "platform/ax/doctor.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"

namespace tessaframe::platform::ax {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPromptMemoryFile = "accessibility_prompts.json";
constexpr std::string_view kDoctorLogTarget = "platform::ax::doctor";

std::string settings_step() {
  return "Open System Settings -> Privacy & Security -> Accessibility (" +
         std::string(kAccessibilitySettingsUrl) + ").";
}

// With no bundle identifier the command carries a visible placeholder for the user to replace, not
// an empty argument.
std::string reset_step(const CodeFacts& code) {
  const std::string id =
      code.bundle_identifier.empty() ? std::string("<bundle id>") : code.bundle_identifier;
  return "tccutil reset Accessibility " + id;
}

std::string app_name(const CodeFacts& code) {
  return code.bundle_path.empty() ? std::string("Tessaframe") : code.bundle_path;
}

std::string yes_no(bool value) { return value ? "yes" : "no"; }

// Parsed without exceptions: a missing file, malformed JSON (a discarded value, not an object) or
// an object without a "prompted" array all give nullopt, which callers treat as never prompted.
std::optional<nlohmann::json> read_memory(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto value = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object() || !value.contains("prompted") || !value["prompted"].is_array()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// kNotGranted breaks to the shared return, so a value outside the enum also reads "not_granted".
std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kTrusted:
      return "trusted";
    case Verdict::kGrantedToAnotherBuild:
      return "granted_to_another_build";
    case Verdict::kNotGranted:
      break;
  }
  return "not_granted";
}

DoctorReport diagnose(const DoctorFacts& facts) {
  DoctorReport report{.facts = facts};
  const CodeFacts& code = facts.code;
  // Trust outranks everything else. kGrantedToAnotherBuild needs all three of an earlier prompt, a
  // changed hash and ad-hoc signing: an ad-hoc build that prompted as hash A and now runs as hash
  // B, untrusted, gets reset, settings and switch steps in that order.
  if (facts.trusted) {
    report.verdict = Verdict::kTrusted;
    report.summary = "Accessibility permission is granted.";
  } else if (facts.prompted_at_earlier_launch && facts.build_changed_since_prompt &&
             code.signing == Signing::kAdHoc) {
    report.verdict = Verdict::kGrantedToAnotherBuild;
    report.summary =
        "Accessibility permission is granted to another build: the switch in System Settings "
        "may show on, but it does not apply to this copy.";
    report.advice.push_back("Forget the old grant: run `" + reset_step(code) + "` in Terminal.");
    report.advice.push_back(settings_step());
    report.advice.push_back("Turn on the switch for " + app_name(code) +
                            " (add it with + if it is not listed), then relaunch it.");
  } else {
    // Reached by every untrusted case that is not a proven ad-hoc rebuild: identity-signed or
    // unsigned builds, a first prompt, or an unknown hash.
    report.verdict = Verdict::kNotGranted;
    report.summary = "Accessibility permission is not granted: the helper cannot move, show or "
                     "focus windows.";
    // Asked before and still not trusted, with no proof of a rebuild: the
    // prompt was dismissed, or the switch was turned on for another copy.
    // Which of the two nothing here can tell, so both are said.
    if (facts.prompted_at_earlier_launch && code.signing != Signing::kIdentity) {
      // Replaces the plain summary only when an earlier prompt is remembered and the build is not
      // identity-signed.
      report.summary =
          "Accessibility permission is not granted to this copy; it may be granted to another "
          "build. The permission prompt was shown at an earlier launch and either dismissed or "
          "answered for another copy.";
    }
    report.advice.push_back(settings_step());
    report.advice.push_back("Turn on the switch for " + app_name(code) +
                            " (add it with + if it is not listed), then relaunch it.");
    // An identity-signed build keeps its grant across rebuilds: once it has
    // asked, a switch that is on would apply to it, so there is nothing to
    // reset (before that, the switch may be an older signer's).
    if (code.signing != Signing::kIdentity || !facts.prompted_at_earlier_launch) {
      // Skipped only for an identity-signed build that already prompted; an identity-signed build
      // on its first prompt still gets three steps.
      report.advice.push_back("If the switch is already on, it belongs to another build: run `" +
                              reset_step(code) + "` in Terminal, then turn it on again.");
    }
  }
  // Location and signing problems make a grant vanish later, so they are
  // worth saying even while the grant holds.
  if (code.translocated || code.temporary_location) {
    // Added whatever the verdict, so a trusted report can still carry advice.
    report.advice.push_back(
        "Move the app to the Applications folder and open it from there: macOS runs it from a "
        "temporary copy, and a grant given to that copy is lost.");
  }
  // Ad-hoc and unsigned builds both get this note, after any reset step it refers to.
  if (code.signing == Signing::kAdHoc || code.signing == Signing::kUnsigned) {
    report.advice.push_back(
        "This build is not signed with an identity, so every new build needs the permission "
        "again (reset it as above first).");
  }
  return report;
}

// Summary first, then one line per fact with "unknown" or "none" for empty strings, then the
// advice numbered from 1.
std::string report_text(const DoctorReport& report) {
  const DoctorFacts& facts = report.facts;
  std::string text = report.summary + "\n";
  text += "trusted: " + yes_no(facts.trusted) + "\n";
  text += "bundle path: " + (facts.code.bundle_path.empty() ? "unknown" : facts.code.bundle_path) + "\n";
  text += "bundle identifier: " +
          (facts.code.bundle_identifier.empty() ? "none" : facts.code.bundle_identifier) + "\n";
  text += "signing: " + std::string(signing_name(facts.code.signing)) + "\n";
  text += "translocated: " + yes_no(facts.code.translocated) + "\n";
  text += "temporary location: " + yes_no(facts.code.temporary_location) + "\n";
  for (std::size_t i = 0; i < report.advice.size(); ++i) {
    text += std::to_string(i + 1) + ". " + report.advice[i] + "\n";
  }
  return text;
}

// Unlike the text form, empty strings stay empty here, and the prompt facts and settings URL are
// included.
nlohmann::json report_json(const DoctorReport& report) {
  const DoctorFacts& facts = report.facts;
  return nlohmann::json{
      {"accessibility_trusted", facts.trusted},
      {"verdict", verdict_name(report.verdict)},
      {"summary", report.summary},
      {"bundle_path", facts.code.bundle_path},
      {"bundle_identifier", facts.code.bundle_identifier},
      {"signing", signing_name(facts.code.signing)},
      {"translocated", facts.code.translocated},
      {"temporary_location", facts.code.temporary_location},
      {"prompted_at_earlier_launch", facts.prompted_at_earlier_launch},
      {"build_changed_since_prompt", facts.build_changed_since_prompt},
      {"advice", report.advice},
      {"settings_url", kAccessibilitySettingsUrl},
  };
}

// An empty identifier is always false: no entry could stand for it. Only string entries in
// "prompted" are compared.
bool was_prompted_before(const fs::path& directory, std::string_view bundle_identifier) {
  if (bundle_identifier.empty()) return false;
  const auto memory = read_memory(directory / kPromptMemoryFile);
  if (!memory) return false;
  for (const auto& entry : (*memory)["prompted"]) {
    if (entry.is_string() && entry.get<std::string>() == bundle_identifier) return true;
  }
  return false;
}

// Absent when the identifier is empty, the memory unreadable, "builds" missing or not an object,
// or the entry missing or not a string.
std::optional<std::string> prompted_build(const fs::path& directory,
                                          std::string_view bundle_identifier) {
  if (bundle_identifier.empty()) return std::nullopt;
  const auto memory = read_memory(directory / kPromptMemoryFile);
  if (!memory || !memory->contains("builds") || !(*memory)["builds"].is_object()) {
    return std::nullopt;
  }
  const nlohmann::json& builds = (*memory)["builds"];
  const auto entry = builds.find(std::string(bundle_identifier));
  if (entry == builds.end() || !entry->is_string()) return std::nullopt;
  return entry->get<std::string>();
}

void remember_prompt(const fs::path& directory, std::string_view bundle_identifier,
                     std::string_view unique_hash) {
  // Without an identifier another build cannot be told from this one.
  if (bundle_identifier.empty()) return;
  const bool known = was_prompted_before(directory, bundle_identifier);
  // No write when the identifier is known and either no hash was given or the stored hash equals
  // it. Known with hash A and now hash B rewrites only the "builds" entry.
  if (known && (unique_hash.empty() || prompted_build(directory, bundle_identifier) == unique_hash)) {
    return;
  }
  const fs::path file = directory / kPromptMemoryFile;
  // Unreadable memory is replaced by a fresh object holding an empty "prompted" array.
  nlohmann::json memory = read_memory(file).value_or(nlohmann::json{{"prompted", nlohmann::json::array()}});
  // The identifier is appended only when absent, so it is never listed twice.
  if (!known) memory["prompted"].push_back(std::string(bundle_identifier));
  if (!unique_hash.empty()) {
    // A "builds" value that is not an object is replaced before the entry is set.
    if (!memory.contains("builds") || !memory["builds"].is_object()) {
      memory["builds"] = nlohmann::json::object();
    }
    memory["builds"][std::string(bundle_identifier)] = std::string(unique_hash);
  }
  std::error_code error;
  fs::create_directories(directory, error);
  // Written beside and renamed, so that a crash never leaves half a file.
  const fs::path temporary = directory / (std::string(kPromptMemoryFile) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // The stream check after writing also catches a file that failed to open; on failure the real
    // file is left untouched.
    out << memory.dump(2) << '\n';
    if (!out) {
      TF_LOG(log::Level::Warn, kDoctorLogTarget, "failed remembering the permission prompt",
             {"path", file.string()});
      return;
    }
  }
  // The temporary file sits in the same directory, so the rename replaces the memory file in one
  // step.
  fs::rename(temporary, file, error);
  if (error) {
    TF_LOG(log::Level::Warn, kDoctorLogTarget, "failed remembering the permission prompt",
           {"path", file.string()}, {"error", error.message()});
  }
}

// The prompt cache starts empty; the first examine fills it.
PermissionDoctor::PermissionDoctor(std::shared_ptr<Api> api, CodeFactsSource code,
                                   fs::path memory_directory)
    : api_(std::move(api)), code_(std::move(code)), memory_directory_(std::move(memory_directory)) {}

DoctorReport PermissionDoctor::examine() {
  DoctorFacts facts;
  // Trust is read anew on every call; without a code source the facts stay default, with an empty
  // identifier, so nothing is remembered.
  facts.trusted = api_->is_process_trusted();
  if (code_) facts.code = code_();
  // Memory is read once per doctor; later calls reuse it, so the prompt remembered at this launch
  // does not count as an earlier one.
  if (!prompted_at_earlier_launch_) {
    prompted_at_earlier_launch_ = was_prompted_before(memory_directory_, facts.code.bundle_identifier);
    prompted_build_ = prompted_build(memory_directory_, facts.code.bundle_identifier);
  }
  facts.prompted_at_earlier_launch = *prompted_at_earlier_launch_;
  // True only when both hashes are known and non-empty and differ: stored "A" with a current empty
  // hash gives false.
  facts.build_changed_since_prompt = prompted_build_ && !prompted_build_->empty() &&
                                     !facts.code.unique_hash.empty() &&
                                     *prompted_build_ != facts.code.unique_hash;
  return diagnose(facts);
}

DoctorReport PermissionDoctor::check_on_launch() {
  DoctorReport report = examine();
  // The existing launch check logs its own line and asks for the prompt once.
  check_ax_permission_on_launch(*api_);
  // Written only when untrusted, the only case in which the launch check may have shown the
  // prompt.
  if (!report.facts.trusted) {
    remember_prompt(memory_directory_, report.facts.code.bundle_identifier,
                    report.facts.code.unique_hash);
  }
  const DoctorFacts& facts = report.facts;
  // Logged at Warn when untrusted, Info otherwise, with every fact that led to the verdict.
  TF_LOG(facts.trusted ? log::Level::Info : log::Level::Warn, kDoctorLogTarget,
         "accessibility permission doctor", {"verdict", verdict_name(report.verdict)},
         {"trusted", facts.trusted}, {"bundle_path", facts.code.bundle_path},
         {"bundle_identifier", facts.code.bundle_identifier},
         {"signing", signing_name(facts.code.signing)}, {"translocated", facts.code.translocated},
         {"temporary_location", facts.code.temporary_location},
         {"unique_hash", facts.code.unique_hash},
         {"prompted_at_earlier_launch", facts.prompted_at_earlier_launch},
         {"build_changed_since_prompt", facts.build_changed_since_prompt});
  return report;
}

}  // namespace tessaframe::platform::ax
