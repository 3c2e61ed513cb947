/*
 * Compares dotted version strings and picks a download URL from a release manifest.
 * version_numbers turns text into a list of integers through piece_number, and is_newer_version
 * compares two such lists position by position. choose_download_url walks the manifest's URL
 * fields in a fixed order of preference.
 */
#include "shell/release_version.hpp"

#include <algorithm>
#include <charconv>

#include "log/log.hpp"
#include "shell/log_targets.hpp"
#include "shell/url_text.hpp"
#include "util/text.hpp"

namespace tessaframe::shell {

namespace {

// Only the leading digits count: "3-beta" gives 3 and "beta" gives 0. A digit run beyond 2^64-1
// makes from_chars report an error, and that also maps to 0.
std::uint64_t piece_number(std::string_view piece) {
  std::size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
  std::uint64_t value = 0;
  const auto result = std::from_chars(piece.data(), piece.data() + digits, value);
  return digits == 0 || result.ec != std::errc{} ? 0 : value;
}

}  // namespace

std::vector<std::uint64_t> version_numbers(std::string_view text) {
  text = util::trim(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::vector<std::uint64_t> numbers;
  // An empty text still yields one piece, so "" and "v" both become {0}.
  for (;;) {
    const std::size_t dot = text.find('.');
    numbers.push_back(piece_number(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

bool is_newer_version(std::string_view latest, std::string_view current) {
  const auto a = version_numbers(latest);
  const auto b = version_numbers(current);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint64_t x = i < a.size() ? a[i] : 0;
    const std::uint64_t y = i < b.size() ? b[i] : 0;
    // "1.10" against "1.9" differs at index 1, where 10 > 9, so it is newer. Zero padding makes
    // "1.2.0" not newer than "1.2".
    if (x != y) return x > y;
  }
  return false;
}

std::optional<std::string> choose_download_url(const core::ReleaseManifest& manifest) {
  const auto platform_url = [](const std::optional<core::ReleasePlatform>& platform) {
    return platform ? platform->url : std::nullopt;
  };
  for (const auto& candidate : {platform_url(manifest.mac), platform_url(manifest.windows),
                                manifest.download_url, manifest.url}) {
    if (!candidate) continue;
    const std::string_view url = util::trim(*candidate);
    if (url.empty()) continue;
    if (!is_web_url(url)) {
      TF_LOG(log::Level::Warn, kUpdateCheckLog, "ignoring download URL that is not an http or https URL",
             {"url", url});
      continue;
    }
    return std::string(url);
  }
  return std::nullopt;
}

}  // namespace tessaframe::shell
