/*
 * File and JSON helpers for the debug bundle. Raw POSIX reads and writes report errno as an
 * error_code, and wrappers create the parent directories and turn those errors into text. JSON
 * from elsewhere is parsed in two passes: a SAX walk first checks nesting without building
 * anything, and only text that passes is parsed into a tree. Redaction walks a tree iteratively
 * and overwrites members with secret names. A Descriptor owns each opened fd so that every early
 * return closes it, and write_file takes the fd back before its own close so it can see that
 * call's result.
 */
#include "diagnostics/bundle_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "util/text.hpp"

namespace tessaframe::diagnostics {

namespace {

namespace fs = std::filesystem;

// This must be called right after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes the descriptor on every path.
struct Descriptor {
  // -1 means there is nothing to close. write_file sets it after closing by hand, so the
  // destructor does not close the same number again.
  int fd = -1;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Validates and measures nesting without building anything, so that a deep
// text is refused before a tree (and a recursive walk over it) exists.
class DepthCheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // Returning false makes sax_parse return false for malformed text instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // This counts open objects and arrays together. The 257th nested bracket returns false, which
  // stops sax_parse; 256 nested levels still pass.
  bool enter() { return ++depth_ <= kMaxJsonDepth; }
  bool leave() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
};

bool is_secret_key(const std::string& key) {
  static constexpr std::array<std::string_view, 4> kSecretKeys = {"token", "secret", "api_key",
                                                                  "authorization"};
  // Only whole names match. "Token" and "API_KEY" match, but "access_token" does not.
  const std::string lowered = util::ascii_lower(key);
  for (const auto name : kSecretKeys) {
    if (lowered == name) return true;
  }
  return false;
}

}  // namespace

std::expected<void, std::error_code> write_file(const fs::path& path, std::string_view bytes) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.fd < 0) return std::unexpected(last_error());
  // write may accept fewer bytes than asked, so the view is advanced by n and the loop goes on.
  // EINTR retries the same bytes.
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // close() is where some file systems report a failed write.
  const int fd = file.fd;
  file.fd = -1;
  // An EINTR from close counts as success here, and the descriptor is not closed again.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  // Non-blocking, so that a FIFO put where a file is expected cannot hang the
  // caller; regular files read the same either way.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) return std::unexpected(last_error());
  std::string text;
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A read of 0 is end of file. A FIFO with no writer also returns 0 at once, so the result is
    // empty text.
    if (n == 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

// The result of unlink is dropped, so a missing file or a failing removal is silent.
void remove_file_quietly(const fs::path& path) noexcept { ::unlink(path.c_str()); }

std::expected<void, std::string> write_text_file(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  if (path.has_parent_path()) {
    // create_directories reports no error when the directories already exist.
    fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  if (auto written = write_file(path, bytes); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

std::expected<void, std::string> write_json_file(const fs::path& path,
                                                 const nlohmann::json& value) {
  std::string text;
  try {
    // dump throws on a string with invalid UTF-8, and that throw is turned into the fixed message.
    text = value.dump(2);
  } catch (const std::exception&) {
    return std::unexpected(std::string("failed serializing JSON"));
  }
  text += '\n';
  if (path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected("failed creating '" + path.parent_path().string() + "'");
  }
  // write_file's error_code is dropped, and only the path goes into the message.
  if (!write_file(path, text)) return std::unexpected("failed writing '" + path.string() + "'");
  return {};
}

std::optional<nlohmann::json> parse_json_text(std::string_view text) {
  try {
    DepthCheck check;
    // This first pass builds no tree, so a deeply nested text is refused before json::parse
    // recurses over it.
    if (!nlohmann::json::sax_parse(text, &check)) return std::nullopt;
    return nlohmann::json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void redact_json_value(nlohmann::json& value) {
  // An explicit stack: a value built in code has no depth bound.
  std::vector<nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    nlohmann::json* current = pending.back();
    pending.pop_back();
    if (current->is_array()) {
      for (auto& element : *current) pending.push_back(&element);
    } else if (current->is_object()) {
      for (auto member = current->begin(); member != current->end(); ++member) {
        if (is_secret_key(member.key())) {
          // The value is replaced whatever its type, so a secret-named object or array is
          // swallowed whole and its contents are never visited.
          member.value() = "<redacted>";
        } else {
          pending.push_back(&member.value());
        }
      }
    }
  }
}

}  // namespace tessaframe::diagnostics
