// What the JSON reader's error texts say, without where they say it.
#pragma once

#include <string>

namespace tessaframe::testing {

// The reader's message without its " at line L column C" suffix.
inline std::string without_position(const std::string& message) {
  const auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

}  // namespace tessaframe::testing
