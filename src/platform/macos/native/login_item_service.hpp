// Start at Login through the system's main-app login item service (macOS 13
// and later). The state is always read back from the system: the person may
// change it in System Settings › General › Login Items at any time.
#pragma once

#include <memory>

#include "shell/login_item.hpp"

namespace tessaframe::platform::macos::native {

// On an older system, every call answers an error that says so.
std::shared_ptr<shell::LoginItem> make_login_item_service();

}  // namespace tessaframe::platform::macos::native
