// The export's private staging folder in the temporary directory.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace tessaframe::diagnostics {

// Owns a staging directory: destroying the guard deletes it with everything
// in it, ignoring every error. Move-only.
class TempDirGuard {
 public:
  explicit TempDirGuard(std::filesystem::path path) : path_(std::move(path)) {}
  TempDirGuard(TempDirGuard&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDirGuard& operator=(TempDirGuard&&) = delete;
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  ~TempDirGuard();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Creates a new directory "<parent>/<prefix>XXXXXX" (six random characters)
// with mode 0700. It never reuses anything: a directory or link already at a
// chosen name makes the system pick another. Folders of `parent` that do not
// exist are created first, each with mode 0700. The error is
// "failed creating staging dir '<parent>/<prefix>XXXXXX'".
std::expected<TempDirGuard, std::string> create_staging_dir(const std::filesystem::path& parent,
                                                            const std::string& prefix);

}  // namespace tessaframe::diagnostics
