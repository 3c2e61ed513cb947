/*
 * Builds the per-user configuration folder from HOME, falling back to a relative path when HOME is
 * unset or empty.
 */
#include "util/paths.hpp"

#include <cstdlib>

namespace tessaframe::util {

std::filesystem::path configuration_directory() {
  const std::filesystem::path tail =
      std::filesystem::path("Library") / "Application Support" / "Tessaframe";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / tail;
  }
  return std::filesystem::path("Tessaframe");
}

}  // namespace tessaframe::util
