// The bounded JSON parser and the redaction of secrets on any text. After
// redaction no secret member keeps its value, and everything else is exactly
// what was parsed: same members, same order, same values.
#include <cstdlib>
#include <string>

#include "diagnostics/bundle_files.hpp"
#include "fuzz_support.hpp"
#include "util/text.hpp"

namespace {

bool is_secret(const std::string& key) {
  const std::string lowered = tessaframe::util::ascii_lower(key);
  return lowered == "token" || lowered == "secret" || lowered == "api_key" ||
         lowered == "authorization";
}

// Recursion is bounded here: the parser refuses more than kMaxJsonDepth levels.
void expect_redacted(const nlohmann::json& original, const nlohmann::json& redacted) {
  if (original.type() != redacted.type() || original.size() != redacted.size()) std::abort();
  if (original.is_array()) {
    for (std::size_t i = 0; i < original.size(); ++i) expect_redacted(original[i], redacted[i]);
  } else if (original.is_object()) {
    auto left = original.begin();
    auto right = redacted.begin();
    for (; left != original.end(); ++left, ++right) {
      if (left.key() != right.key()) std::abort();
      if (is_secret(left.key())) {
        if (right.value() != "<redacted>") std::abort();
      } else {
        expect_redacted(left.value(), right.value());
      }
    }
  } else if (original != redacted && !(original.is_number_float() && original != original)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaframe;
  const auto parsed = diagnostics::parse_json_text(fuzz::as_text(data, size));
  if (!parsed) return 0;
  nlohmann::json redacted = *parsed;
  diagnostics::redact_json_value(redacted);
  expect_redacted(*parsed, redacted);
  // What the bundle writes: the redacted value must serialise.
  (void)redacted.dump(2);
  return 0;
}
