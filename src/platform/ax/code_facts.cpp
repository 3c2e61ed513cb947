/*
 * Turns raw signing facts and bundle paths into the flags that CodeFacts carries. classify_signing
 * and the two path tests are plain functions, so the native reader and the simulated one judge
 * alike.
 */
#include "platform/ax/code_facts.hpp"

namespace tessaframe::platform::ax {

std::string_view signing_name(Signing signing) {
  switch (signing) {
    case Signing::kIdentity:
      return "identity";
    case Signing::kAdHoc:
      return "ad_hoc";
    case Signing::kUnsigned:
      return "unsigned";
    case Signing::kUnknown:
      break;
  }
  return "unknown";
}

Signing classify_signing(bool has_identifier, bool has_certificates,
                         std::optional<std::uint32_t> flags) {
  // The order matters: no identifier means unsigned even with certificates, and a chain outranks
  // the ad-hoc flag.
  if (!has_identifier) return Signing::kUnsigned;
  if (has_certificates) return Signing::kIdentity;
  // The code-directory flag of a signature made without an identity.
  constexpr std::uint32_t kAdHocFlag = 0x0002;
  if (flags && (*flags & kAdHocFlag) != 0) return Signing::kAdHoc;
  // Signed, but neither a chain nor the ad-hoc flag: nothing to claim.
  return Signing::kUnknown;
}

bool is_translocated_path(std::string_view path) {
  return path.find("/AppTranslocation/") != std::string_view::npos;
}

namespace {

bool under(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty() || folder == "/") return false;
  // The path must be strictly longer and continue with a separator: "/tmp/x" is under "/tmp", but
  // "/tmp" and "/tmpfoo/x" are not.
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

bool is_temporary_path(std::string_view path, std::string_view temp_directory) {
  if (is_translocated_path(path)) return true;
  for (std::string_view folder : {std::string_view("/tmp"), std::string_view("/private/tmp"),
                                  std::string_view("/private/var/folders"),
                                  std::string_view("/var/folders")}) {
    if (under(path, folder)) return true;
  }
  // An empty temp_directory never matches, because under refuses an empty folder.
  return under(path, temp_directory);
}

}  // namespace tessaframe::platform::ax
