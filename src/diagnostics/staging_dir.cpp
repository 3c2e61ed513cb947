#include "diagnostics/staging_dir.hpp"

#include <stdlib.h>

#include <system_error>
#include <vector>

namespace tessaframe::diagnostics {

TempDirGuard::~TempDirGuard() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Removes links themselves, never what they point to.
  std::filesystem::remove_all(path_, ignored);
}

std::expected<TempDirGuard, std::string> create_staging_dir(const std::filesystem::path& parent,
                                                            const std::string& prefix) {
  // mkdtemp creates exclusively with mode 0700: another local user cannot
  // plant the folder (or a link to one of theirs) in the shared directory
  // and have the bundle written there.
  const std::string pattern = (parent / (prefix + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    return std::unexpected("failed creating staging dir '" + pattern + "'");
  }
  return TempDirGuard(std::filesystem::path(name.data()));
}

}  // namespace tessaframe::diagnostics
