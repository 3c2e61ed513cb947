/*
 * Decides from phrases whether a control is a wrench, and keeps those phrases current with a file
 * on disk. WrenchMatch keeps each built-in and extra phrase lower-cased for the joined texts, and
 * folded to letters and digits for the identifier. WrenchRecognition::match stamps the file by
 * modification time and size, and reparses it only when the stamp differs from the last look. It
 * returns a copy of the cached WrenchMatch.
 */
#include "platform/ax/wrench_phrases.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "log/log.hpp"
#include "platform/ax/discovery.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::ax {

namespace {

// Letters and digits, ASCII lower-cased; other ASCII dropped, every other
// byte kept (an identifier in another script still compares).
std::string folded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      out += util::ascii_lower(c);
    }
  }
  return out;
}

}  // namespace

WrenchMatch::WrenchMatch(const std::vector<std::string>& extra) {
  const auto add = [&](std::string_view phrase) {
    lower_.push_back(util::ascii_lower(phrase));
    // A phrase of punctuation alone would name every identifier.
    if (std::string f = folded(phrase); !f.empty()) folded_.push_back(std::move(f));
  };
  for (const std::string_view phrase : kBuiltInWrenchPhrases) add(phrase);
  for (const std::string& phrase : extra) add(phrase);
}

bool WrenchMatch::identifier_names_wrench(std::string_view identifier) const {
  // Both sides are folded, so "open_Plugin-Window" becomes "openpluginwindow", which contains
  // "pluginwindow", the folded "plug-in window".
  const std::string id = folded(identifier);
  for (const std::string& phrase : folded_) {
    if (util::contains(id, phrase)) return true;
  }
  return false;
}

bool WrenchMatch::texts_name_wrench(std::string_view title, std::string_view description,
                                    std::string_view help, std::string_view value) const {
  // The texts are joined with single spaces, so a phrase containing a space can match across two
  // neighbouring texts, such as a title ending "plug-in" and a description starting "window".
  const std::string joined = util::ascii_lower(std::string(title) + " " + std::string(description) +
                                               " " + std::string(help) + " " + std::string(value));
  for (const std::string& phrase : lower_) {
    if (util::contains(joined, phrase)) return true;
  }
  return false;
}

const WrenchMatch& built_in_wrench_match() {
  static const WrenchMatch kBuiltIn;
  return kBuiltIn;
}

std::vector<std::string> parse_wrench_phrases(std::string_view text) {
  // Some editors start a UTF-8 file with a byte-order mark; it is no part of
  // the first phrase.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> phrases;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line = util::sanitize_utf8(text.substr(0, end));
    // With no newline left, end is npos and the rest of the text is consumed, so the last line
    // needs no trailing newline.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view phrase = util::trim(line);
    if (!phrase.empty()) phrases.emplace_back(phrase);
  }
  return phrases;
}

std::filesystem::path default_wrench_phrase_file() {
  return util::configuration_directory() / std::string(kWrenchPhraseFileName);
}

WrenchRecognition::WrenchRecognition(std::filesystem::path phrase_file)
    : file_(std::move(phrase_file)) {}

WrenchMatch WrenchRecognition::match() {
  // The lock covers both the stamp check and the read, so concurrent callers never parse one
  // change twice.
  const std::lock_guard lock(mu_);
  if (file_.empty()) return match_;
  std::error_code error;
  std::optional<Stamp> now;
  const auto modified = std::filesystem::last_write_time(file_, error);
  if (!error) {
    const auto size = std::filesystem::file_size(file_, error);
    if (!error) now = Stamp{modified, size};
  }
  // A file missing at both looks also compares equal, as two empty optionals, so it is neither
  // reread nor logged again.
  if (looked_ && now == stamp_) return match_;
  const bool first_look = !looked_;
  looked_ = true;
  // The stamp is stored before reading, so an unreadable file keeps the built-ins-only result
  // until its time or size changes.
  stamp_ = now;
  if (!now) {
    if (!first_look && match_.extra_phrases() > 0) {
      TF_LOG(log::Level::Info, kAxLogTarget, "[ax_wrench] wrench phrase file gone",
             {"file", file_.string()});
    }
    match_ = WrenchMatch();
    return match_;
  }
  std::ifstream in(file_, std::ios::binary);
  // The buffer is one byte past the limit, so a full read shows that the file is longer than the
  // limit.
  std::string text(kWrenchPhraseFileMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eof and fail but not bad, so a short read goes on.
  if (!in.is_open() || in.bad()) {
    TF_LOG(log::Level::Warn, kAxLogTarget, "[ax_wrench] wrench phrase file not readable",
           {"file", file_.string()});
    match_ = WrenchMatch();
    return match_;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kWrenchPhraseFileMaxBytes) {
    // Whole lines only: a phrase cut in two would be a phrase nobody wrote.
    text.resize(kWrenchPhraseFileMaxBytes);
    const std::size_t last_line_end = text.rfind('\n');
    // If there is no newline within the first kWrenchPhraseFileMaxBytes bytes, nothing is kept,
    // and the match holds the built-ins alone.
    text.resize(last_line_end == std::string::npos ? 0 : last_line_end);
    TF_LOG(log::Level::Warn, kAxLogTarget,
           "[ax_wrench] wrench phrase file longer than its limit; only its beginning is read",
           {"file", file_.string()}, {"limit_bytes", kWrenchPhraseFileMaxBytes});
  }
  match_ = WrenchMatch(parse_wrench_phrases(text));
  TF_LOG(log::Level::Info, kAxLogTarget, "[ax_wrench] wrench phrase file read",
         {"file", file_.string()}, {"phrases", match_.extra_phrases()});
  return match_;
}

}  // namespace tessaframe::platform::ax
