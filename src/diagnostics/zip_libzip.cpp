// The in-process zip writer of hosts without `ditto`. Not built on Apple
// platforms: the app bundle links no library from outside the system, and
// `ditto` zips there.
#if !defined(__APPLE__)

#include <zip.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "diagnostics/zip_writer.hpp"

namespace tessaframe::diagnostics {

namespace {

namespace fs = std::filesystem;

std::string zip_failure(std::string_view reason) {
  return "zip writer failed creating debug bundle: " + std::string(reason);
}

// An archive opened for writing is discarded (nothing written) unless closed.
struct ArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDeleter>;

struct Entry {
  std::string name;  // "Tessaframe-debug/helper/" for a directory
  fs::path source;   // empty for a directory
};

// The folder's entries, parents before children, in byte order of their names.
std::expected<std::vector<Entry>, std::string> list_entries(const fs::path& bundle_root) {
  const std::string top = bundle_root.filename().string();
  std::vector<Entry> entries{{top + "/", {}}};
  std::error_code error;
  fs::recursive_directory_iterator it(bundle_root, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(bundle_root);
    const auto type = it->symlink_status(error).type();
    if (error) break;
    if (type == fs::file_type::directory) {
      entries.push_back({top + "/" + relative.generic_string() + "/", {}});
    } else if (type == fs::file_type::regular) {
      entries.push_back({top + "/" + relative.generic_string(), it->path()});
    }
  }
  if (error) return std::unexpected(zip_failure(error.message()));
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

std::string archive_error(zip_t* archive) {
  return zip_failure(zip_error_strerror(zip_get_error(archive)));
}

}  // namespace

std::expected<void, std::string> zip_with_libzip(const fs::path& bundle_root,
                                                 const fs::path& destination) {
  auto entries = list_entries(bundle_root);
  if (!entries) return std::unexpected(entries.error());

  int open_error = 0;
  Archive archive(zip_open(destination.c_str(), ZIP_CREATE | ZIP_EXCL, &open_error));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(zip_failure(reason));
  }

  for (const Entry& entry : *entries) {
    zip_int64_t index = 0;
    std::uint32_t mode = 0;
    if (entry.source.empty()) {
      index = zip_dir_add(archive.get(), entry.name.c_str(), ZIP_FL_ENC_UTF_8);
      mode = 040755;
    } else {
      // Read when the archive is closed, which happens before the staging
      // folder goes away.
      zip_source_t* source = zip_source_file(archive.get(), entry.source.c_str(), 0, -1);
      if (source == nullptr) return std::unexpected(archive_error(archive.get()));
      index = zip_file_add(archive.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        zip_source_free(source);
        return std::unexpected(archive_error(archive.get()));
      }
      if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                   0) != 0) {
        return std::unexpected(archive_error(archive.get()));
      }
      mode = 0100644;
    }
    if (index < 0) return std::unexpected(archive_error(archive.get()));
    // Unix permissions in the upper half, so that unzip restores readable files.
    if (zip_file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, mode << 16) != 0) {
      return std::unexpected(archive_error(archive.get()));
    }
  }

  if (zip_close(archive.get()) != 0) return std::unexpected(archive_error(archive.get()));
  archive.release();  // closed and freed by zip_close
  return {};
}

}  // namespace tessaframe::diagnostics

#endif  // !defined(__APPLE__)
