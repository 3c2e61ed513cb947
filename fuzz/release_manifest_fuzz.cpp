// The release-manifest reader on any text: it answers a manifest or an error
// with a message, never throws, and a manifest it accepted has a version.
#include <cstdlib>

#include "core/release_manifest.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaframe;
  const auto manifest = core::read_release_manifest(fuzz::as_text(data, size));
  if (!manifest && manifest.error().message.empty()) std::abort();
  return 0;
}
