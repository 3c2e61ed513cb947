// The display list over Core Graphics display services.
#pragma once

#include <memory>

#include "platform/ax/displays.hpp"

namespace tessaframe::platform::macos::native {

std::shared_ptr<ax::Displays> make_native_displays();

}  // namespace tessaframe::platform::macos::native
