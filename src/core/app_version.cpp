/*
 * Finds the helper's version by trying version.json locations derived from the running
 * executable's path, in order, and taking the first usable version. executable_path asks the
 * platform for that path, and app_version_candidates turns it into the ordered list. Both *_from
 * readers then walk that list through read_small_file; they differ only in how strictly the text
 * is checked. Nothing is cached between calls.
 */
#include "core/app_version.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <nlohmann/json.hpp>

#include "core/release_manifest.hpp"
#include "util/text.hpp"

namespace tessaframe::core {

namespace {

// A version file is a few dozen bytes; anything this large is something else
// and is not read into memory.
constexpr std::uintmax_t kLargestVersionFile = 64 * 1024;

// Any failure, including a size that cannot be read or one over kLargestVersionFile, gives
// nullopt; the size is checked before the file is opened.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kLargestVersionFile) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::filesystem::path> executable_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  // Called first with no buffer only to learn the needed size; the second call fills a buffer of
  // that size.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  std::error_code error;
  auto resolved = std::filesystem::canonical(buffer, error);
  // When resolving fails the unresolved path is still returned rather than nullopt, so the
  // executable-based candidates are kept.
  if (error) return std::filesystem::path(buffer);
  return resolved;
#else
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
#endif
}

std::vector<std::filesystem::path> app_version_candidates(
    const std::optional<std::filesystem::path>& executable) {
  std::vector<std::filesystem::path> candidates;
  if (executable && executable->has_parent_path()) {
    const std::filesystem::path directory = executable->parent_path();
    // The root has no parent: a bundle layout cannot start above it.
    if (directory.has_relative_path()) {
      // For /Apps/X.app/Contents/MacOS/x this gives /Apps/X.app/Contents/Resources/version.json.
      candidates.push_back(directory.parent_path() / "Resources" / "version.json");
    }
    candidates.push_back(directory / "version.json");
  }
  // Always added, so even a nullopt executable leaves one candidate.
  candidates.emplace_back("version.json");
  return candidates;
}

std::expected<std::string, std::string> current_app_version_from(
    std::span<const std::filesystem::path> candidates) {
  for (const auto& candidate : candidates) {
    const auto text = read_small_file(candidate);
    if (!text) continue;
    const auto manifest = read_release_manifest(*text);
    if (!manifest) continue;
    // Trimming comes before the blank check, so a version made only of spaces moves on to the next
    // candidate.
    const std::string_view version = util::trim(manifest->version);
    if (!version.empty()) return std::string(version);
  }
  return std::unexpected(std::string(kAppVersionUnavailable));
}

std::expected<std::string, std::string> current_app_version() {
  const auto candidates = app_version_candidates(executable_path());
  return current_app_version_from(candidates);
}

std::optional<std::string> bundle_app_version_from(
    std::span<const std::filesystem::path> candidates) {
  for (const auto& candidate : candidates) {
    const auto text = read_small_file(candidate);
    if (!text) continue;
    // With exceptions off, invalid JSON yields a discarded value, which is not an object, so the
    // candidate is skipped.
    const auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) continue;
    const auto member = value.find("version");
    if (member == value.end() || !member->is_string()) continue;
    const std::string_view version = util::trim(member->get_ref<const std::string&>());
    if (!version.empty()) return std::string(version);
  }
  return std::nullopt;
}

std::optional<std::string> bundle_app_version() {
  const auto candidates = app_version_candidates(executable_path());
  return bundle_app_version_from(candidates);
}

}  // namespace tessaframe::core
