#include "core/error_code.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tessaframe::core {
namespace {

TEST(ErrorCodeTest, WireNamesAreTheReplyCodes) {
  struct Case {
    ErrorCode code;
    std::string_view wire;
  };
  const Case cases[] = {
      {ErrorCode::kInvalidJson, "invalid_json"},
      {ErrorCode::kUnsupportedSchema, "unsupported_schema"},
      {ErrorCode::kInvalidPayload, "invalid_payload"},
      {ErrorCode::kNotFound, "not_found"},
      {ErrorCode::kPermissionDenied, "permission_denied"},
      {ErrorCode::kUnsupported, "unsupported"},
      {ErrorCode::kInternalError, "internal_error"},
      {ErrorCode::kExecutionError, "execution_error"},
      {ErrorCode::kSnapshotRequiresRecapture, "snapshot_requires_recapture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(wire_name(c.code), c.wire);
  }
  // A code added to the set without a name of its own would fall through to
  // the fallback and collide with another code.
  std::set<std::string_view> names;
  for (const ErrorCode code : kAllErrorCodes) names.insert(wire_name(code));
  EXPECT_EQ(names.size(), kAllErrorCodes.size());
}

}  // namespace
}  // namespace tessaframe::core
