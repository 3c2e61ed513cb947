#pragma once

#include <filesystem>

namespace tessaframe::util {

// $HOME/Library/Application Support/Tessaframe: the user's configuration
// folder on every host (the login-item flag, the device's handshake folder and
// the wrench phrase file live in it); "Tessaframe" in the working directory
// without HOME.
std::filesystem::path configuration_directory();

}  // namespace tessaframe::util
