// This copy's CodeFacts on macOS: the main bundle's path and identifier, and
// its signature through the Security framework's static-code checks.
#pragma once

#include "platform/ax/code_facts.hpp"

namespace tessaframe::platform::macos::native {

ax::CodeFacts read_code_facts();

}  // namespace tessaframe::platform::macos::native
