#include "diagnostics/staging_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tessaframe::diagnostics {
namespace {

namespace fs = std::filesystem;

// Creates the folders of `dir` that do not exist yet, outermost first, each
// private to the user: whatever is staged below them is nobody else's
// business. Folders that exist are left as they are.
bool create_private_folders(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path at = dir; !at.empty();) {
    std::error_code error;
    if (fs::exists(at, error)) break;
    if (error) return false;
    missing.push_back(at);
    fs::path up = at.parent_path();
    if (up == at) break;
    at = std::move(up);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another process may create the same folder at the same moment.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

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
  if (!create_private_folders(parent) || ::mkdtemp(name.data()) == nullptr) {
    return std::unexpected("failed creating staging dir '" + pattern + "'");
  }
  return TempDirGuard(std::filesystem::path(name.data()));
}

}  // namespace tessaframe::diagnostics
