// The state-blob import: any text, including deeply nested and huge shapes.
#include <cstdlib>

#include "core/state_blob.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaframe;
  const auto snapshots = core::snapshots_from_state_blob(fuzz::as_text(data, size));
  if (!snapshots && snapshots.error().message.empty()) std::abort();
  return 0;
}
