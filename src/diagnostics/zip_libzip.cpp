// The in-process zip writer of hosts without `ditto`. Not built on Apple
// platforms: the app bundle links no library from outside the system, and
// `ditto` zips there.
//
// libzip is opened when the first bundle is zipped, not linked: linked, it
// and what it pulls in (a crypto library among them) cost the dynamic loader
// more at every start than the whole rest of the helper, for a feature a
// person uses now and then.
#if !defined(__APPLE__)

#include <dlfcn.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "diagnostics/zip_writer.hpp"

namespace tessaframe::diagnostics {

namespace {

namespace fs = std::filesystem;

std::string zip_failure(std::string_view reason) {
  return "zip writer failed creating debug bundle: " + std::string(reason);
}

// The entry points the writer calls, typed by libzip's own declarations.
struct Libzip {
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_close) close = nullptr;
  decltype(&::zip_get_error) get_error = nullptr;
  decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_dir_add) dir_add = nullptr;
  decltype(&::zip_source_file) source_file = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_file_add) file_add = nullptr;
  decltype(&::zip_set_file_compression) set_file_compression = nullptr;
  decltype(&::zip_file_set_external_attributes) file_set_external_attributes = nullptr;
};

// The library's names by ABI version, newest first; the functions used here
// are the same in both.
constexpr std::array<const char*, 2> kLibzipNames{"libzip.so.5", "libzip.so.4"};

template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) missing = name;
  return function != nullptr;
}

// The first of `names` that opens and has every entry point. The library
// stays loaded for the life of the process.
std::expected<Libzip, std::string> load_libzip(std::span<const char* const> names) {
  std::string reason = "no library name to try";
  for (const char* name : names) {
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = ::dlerror();
      reason = error != nullptr ? error : name;
      continue;
    }
    Libzip api;
    std::string missing;
    if (resolve(library, "zip_open", api.open, missing) &&
        resolve(library, "zip_discard", api.discard, missing) &&
        resolve(library, "zip_close", api.close, missing) &&
        resolve(library, "zip_get_error", api.get_error, missing) &&
        resolve(library, "zip_error_init_with_code", api.error_init_with_code, missing) &&
        resolve(library, "zip_error_strerror", api.error_strerror, missing) &&
        resolve(library, "zip_error_fini", api.error_fini, missing) &&
        resolve(library, "zip_dir_add", api.dir_add, missing) &&
        resolve(library, "zip_source_file", api.source_file, missing) &&
        resolve(library, "zip_source_free", api.source_free, missing) &&
        resolve(library, "zip_file_add", api.file_add, missing) &&
        resolve(library, "zip_set_file_compression", api.set_file_compression, missing) &&
        resolve(library, "zip_file_set_external_attributes", api.file_set_external_attributes,
                missing)) {
      return api;
    }
    reason = std::string(name) + " has no " + missing;
    ::dlclose(library);
  }
  return std::unexpected("libzip could not be loaded (" + reason + ")");
}

// Loaded once, by whichever thread zips first; a failure is kept as well (the
// library will not appear while the process runs).
const std::expected<Libzip, std::string>& host_libzip() {
  static const std::expected<Libzip, std::string> loaded = load_libzip(kLibzipNames);
  return loaded;
}

// An archive opened for writing is discarded (nothing written) unless closed.
struct ArchiveDeleter {
  const Libzip* zip;
  void operator()(zip_t* archive) const { zip->discard(archive); }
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

std::string archive_error(const Libzip& zip, zip_t* archive) {
  return zip_failure(zip.error_strerror(zip.get_error(archive)));
}

std::expected<void, std::string> write_archive(const Libzip& zip, const fs::path& bundle_root,
                                               const fs::path& destination) {
  auto entries = list_entries(bundle_root);
  if (!entries) return std::unexpected(entries.error());

  int open_error = 0;
  Archive archive(zip.open(destination.c_str(), ZIP_CREATE | ZIP_EXCL, &open_error),
                  ArchiveDeleter{&zip});
  if (!archive) {
    zip_error_t error;
    zip.error_init_with_code(&error, open_error);
    std::string reason = zip.error_strerror(&error);
    zip.error_fini(&error);
    return std::unexpected(zip_failure(reason));
  }

  for (const Entry& entry : *entries) {
    zip_int64_t index = 0;
    std::uint32_t mode = 0;
    if (entry.source.empty()) {
      index = zip.dir_add(archive.get(), entry.name.c_str(), ZIP_FL_ENC_UTF_8);
      mode = 040755;
    } else {
      // Read when the archive is closed, which happens before the staging
      // folder goes away.
      zip_source_t* source = zip.source_file(archive.get(), entry.source.c_str(), 0, -1);
      if (source == nullptr) return std::unexpected(archive_error(zip, archive.get()));
      index = zip.file_add(archive.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        zip.source_free(source);
        return std::unexpected(archive_error(zip, archive.get()));
      }
      if (zip.set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                   0) != 0) {
        return std::unexpected(archive_error(zip, archive.get()));
      }
      mode = 0100644;
    }
    if (index < 0) return std::unexpected(archive_error(zip, archive.get()));
    // Unix permissions in the upper half, so that unzip restores readable files.
    if (zip.file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, mode << 16) != 0) {
      return std::unexpected(archive_error(zip, archive.get()));
    }
  }

  if (zip.close(archive.get()) != 0) return std::unexpected(archive_error(zip, archive.get()));
  archive.release();  // closed and freed by zip_close
  return {};
}

}  // namespace

std::expected<void, std::string> zip_with_libzip(const fs::path& bundle_root,
                                                 const fs::path& destination) {
  const auto& zip = host_libzip();
  if (!zip) return std::unexpected(zip_failure(zip.error()));
  return write_archive(*zip, bundle_root, destination);
}

std::expected<void, std::string> zip_with_libzip(const fs::path& bundle_root,
                                                 const fs::path& destination,
                                                 std::span<const char* const> library_names) {
  const auto zip = load_libzip(library_names);
  if (!zip) return std::unexpected(zip_failure(zip.error()));
  return write_archive(*zip, bundle_root, destination);
}

}  // namespace tessaframe::diagnostics

#endif  // !defined(__APPLE__)
