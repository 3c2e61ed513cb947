// Zips the staged bundle folder into the destination file, the folder itself
// as the archive's top level ("Tessaframe-debug/manifest.json", ...). On
// macOS the system's `ditto` does it (resource forks sequestered, as the
// Finder would); elsewhere libzip writes the same layout in-process.
// The destination must not exist yet. Any thread; blocks until done.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tessaframe::diagnostics {

// The host's writer: zip_with_ditto on Apple platforms, zip_with_libzip elsewhere.
std::expected<void, std::string> zip_bundle(const std::filesystem::path& bundle_root,
                                            const std::filesystem::path& destination);

// Runs `<program> -c -k --sequesterRsrc --keepParent <bundle_root> <destination>`.
// Errors: "failed to execute ditto for debug bundle", "ditto failed creating
// debug bundle (exit code <code>)" (-1 when ended by a signal).
std::expected<void, std::string> zip_with_ditto(const std::filesystem::path& bundle_root,
                                                const std::filesystem::path& destination,
                                                const std::string& program = "ditto");

// Deflates every regular file under `bundle_root`, with an entry for each
// directory, names in byte order below the root's own name. Anything else
// (links, sockets) is left out. Error: "zip writer failed creating debug
// bundle: <reason>". libzip is loaded on the first call, once for the
// process; when it cannot be, every call fails with the reason "libzip could
// not be loaded (<loader's text>)" and writes nothing. Not built on Apple
// platforms (no libzip there).
std::expected<void, std::string> zip_with_libzip(const std::filesystem::path& bundle_root,
                                                 const std::filesystem::path& destination);

// The same with libzip looked for under `library_names` (the first that loads
// and has every function), on this call only.
std::expected<void, std::string> zip_with_libzip(const std::filesystem::path& bundle_root,
                                                 const std::filesystem::path& destination,
                                                 std::span<const char* const> library_names);

}  // namespace tessaframe::diagnostics
