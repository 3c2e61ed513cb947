// What names a device's wrench, in any UI language.
//
// The music application localizes a control's title, description and help,
// so the built-in phrases ("plug-in window", "plugin window") recognize the
// wrench only where it runs in English. Two ways past that, without guessing
// translations nobody here can check:
// - the control's "AXIdentifier", which is not localized, is asked first: an
//   identifier that names a phrase (letters and digits compared, case and
//   punctuation ignored: "showPlugInWindow" names "plug-in window") makes the
//   control a wrench whatever its texts say;
// - extra phrases come from a plain text file in the helper's configuration
//   folder, so that a user or support adds the words of a language without a
//   new build.
//
// Texts are compared as the built-in phrases always were: the four texts
// joined by spaces, ASCII letters lower-cased, the phrase contained anywhere.
//
// The phrase file: kWrenchPhraseFileName in $HOME/Library/Application
// Support/Tessaframe; UTF-8, one phrase per line, lines blank after trimming
// skipped. Only its first kWrenchPhraseFileMaxBytes are read (whole lines).
// It is read again whenever its modification time or size changes.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaframe::platform::ax {

inline constexpr std::array<std::string_view, 2> kBuiltInWrenchPhrases = {"plug-in window",
                                                                          "plugin window"};
inline constexpr std::string_view kWrenchPhraseFileName = "wrench_phrases.txt";
// Enough for a phrase in every language there is; a file is no place for more.
inline constexpr std::size_t kWrenchPhraseFileMaxBytes = 16 * 1024;

// The phrases one search compares against. A value: cheap to copy, safe to
// share between threads once built.
class WrenchMatch {
 public:
  // The built-in phrases and `extra` (compared the same way).
  explicit WrenchMatch(const std::vector<std::string>& extra = {});

  bool identifier_names_wrench(std::string_view identifier) const;
  bool texts_name_wrench(std::string_view title, std::string_view description,
                         std::string_view help, std::string_view value) const;
  // How many phrases came from beyond the built-in ones.
  std::size_t extra_phrases() const { return lower_.size() - kBuiltInWrenchPhrases.size(); }

 private:
  std::vector<std::string> lower_;   // ASCII lower-cased
  std::vector<std::string> folded_;  // letters and digits only; none empty
};

// The built-in phrases alone.
const WrenchMatch& built_in_wrench_match();

// The phrases of a phrase file's text: one per line, trimmed, invalid UTF-8
// replaced, blank lines and a leading byte-order mark dropped.
std::vector<std::string> parse_wrench_phrases(std::string_view text);

// $HOME/Library/Application Support/Tessaframe/wrench_phrases.txt (a relative
// "Tessaframe/..." without HOME).
std::filesystem::path default_wrench_phrase_file();

// What the process keeps for recognizing wrenches: the phrase file and
// whether the texts of unrecognized check boxes were logged yet. The process
// keeps one beside its Accessibility entry points; tests make their own.
// Thread-safe.
class WrenchRecognition {
 public:
  // No file: the built-in phrases only.
  WrenchRecognition() = default;
  explicit WrenchRecognition(std::filesystem::path phrase_file);

  // The built-in phrases and the file's as it is now: read again when its
  // modification time or size changed since the last look; none of the
  // file's when it is missing or cannot be read (logged when that changes).
  WrenchMatch match();
  const std::filesystem::path& phrase_file() const { return file_; }

  // True for the first caller only: the texts of check boxes that name no
  // wrench are logged once per run.
  bool claim_texts_log() { return !texts_logged_.exchange(true); }

 private:
  struct Stamp {
    std::filesystem::file_time_type modified{};
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };

  std::filesystem::path file_;
  std::mutex mu_;
  bool looked_ = false;
  std::optional<Stamp> stamp_;  // absent: no readable file at the last look
  WrenchMatch match_;
  std::atomic<bool> texts_logged_{false};
};

}  // namespace tessaframe::platform::ax
