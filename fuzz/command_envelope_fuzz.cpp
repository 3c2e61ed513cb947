// The command-envelope reader, read both ways on every input: with member
// paths (HTTP) and without (WebSocket). Both must agree on whether the text
// is an envelope and, if not, on the kind of fault.
#include <cstdlib>

#include "core/commands.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaframe;
  const std::string_view text = fuzz::as_text(data, size);
  const auto plain = core::parse_command_envelope(text);
  const auto tracked = core::parse_command_envelope(text, /*track_path=*/true);
  if (plain.has_value() != tracked.has_value()) std::abort();
  if (plain) {
    if (plain->schema_version != tracked->schema_version ||
        plain->request_id != tracked->request_id || plain->command != tracked->command ||
        plain->payload.has_value() != tracked->payload.has_value()) {
      std::abort();
    }
    return 0;
  }
  if (plain.error().kind != tracked.error().kind) std::abort();
  // Without tracking there is no path to report.
  if (!plain.error().path.empty()) std::abort();
  return 0;
}
