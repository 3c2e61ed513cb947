#include "diagnostics/zip_writer.hpp"

#include <string>
#include <vector>

#include "util/child_process.hpp"

namespace tessaframe::diagnostics {

namespace fs = std::filesystem;

std::expected<void, std::string> zip_bundle(const fs::path& bundle_root,
                                            const fs::path& destination) {
#if defined(__APPLE__)
  return zip_with_ditto(bundle_root, destination);
#else
  return zip_with_libzip(bundle_root, destination);
#endif
}

std::expected<void, std::string> zip_with_ditto(const fs::path& bundle_root,
                                                const fs::path& destination,
                                                const std::string& program) {
  const std::vector<std::string> argv{program,        "-c", "-k", "--sequesterRsrc", "--keepParent",
                                      bundle_root.string(), destination.string()};
  // Captured so that ditto's own complaints do not break the JSON log stream
  // on standard error; the exit code says what the user needs.
  const auto output = util::run_process(argv, util::ChildOutput::kCapture);
  if (!output) return std::unexpected(std::string("failed to execute ditto for debug bundle"));
  if (output->exit_code != 0) {
    return std::unexpected("ditto failed creating debug bundle (exit code " +
                           std::to_string(output->exit_code) + ")");
  }
  return {};
}

}  // namespace tessaframe::diagnostics
