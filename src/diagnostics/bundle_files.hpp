// File helpers of the debug-bundle export: plain writes with the system's
// error texts, JSON files pretty-printed with sorted keys, bounded JSON
// parsing of text that comes from elsewhere, and the redaction of secrets.
// Pure functions over the file system; thread-safe as far as the paths are.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tessaframe::diagnostics {

// Nesting deeper than this is refused when parsing: redaction and the
// pretty-printer recurse once per level on the main thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Writes `bytes` to `path` (created or truncated, mode 0644 before the
// umask). No parent directories are created. The error is the system's.
std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::string_view bytes);

// The whole file as bytes. A missing file is std::errc::no_such_file_or_directory;
// reading a directory fails with the system's error. Never waits for a
// writer: a FIFO without one reads as empty.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Removes a file or a symbolic link (never a directory); errors are ignored.
void remove_file_quietly(const std::filesystem::path& path) noexcept;

// Creates `path`'s missing parent directories, then writes `bytes`. The error
// is the system's message ("No such file or directory", "Not a directory").
std::expected<void, std::string> write_text_file(const std::filesystem::path& path,
                                                 std::string_view bytes);

// Pretty-prints `value` with two-space indentation and a final newline,
// creates the missing parent directories and writes the file. Errors:
// "failed serializing JSON", "failed creating '<parent directory>'",
// "failed writing '<path>'".
std::expected<void, std::string> write_json_file(const std::filesystem::path& path,
                                                 const nlohmann::json& value);

// One complete JSON text as a value whose objects keep their keys sorted.
// Nothing when the text is not JSON (including invalid UTF-8 in a string) or
// nests deeper than kMaxJsonDepth. A key given twice keeps its last value.
std::optional<nlohmann::json> parse_json_text(std::string_view text);

// Replaces, at any depth and inside lists too, the value of every object
// member whose name, with its ASCII letters lower-cased, is "token",
// "secret", "api_key" or "authorization" by the string "<redacted>".
void redact_json_value(nlohmann::json& value);

}  // namespace tessaframe::diagnostics
