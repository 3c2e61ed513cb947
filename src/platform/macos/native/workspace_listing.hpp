// The workspace's running applications, through the Objective-C runtime.
#pragma once

#include "platform/macos/native/native_api.hpp"

namespace tessaframe::platform::macos::native {

// Absent when the workspace or its list is unavailable; entries may be null,
// names may be missing. Any thread: the objects it touches are released by
// its own autorelease pool before it returns.
NativeHost::Listing list_running_applications();

}  // namespace tessaframe::platform::macos::native
