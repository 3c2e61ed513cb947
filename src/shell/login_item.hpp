// Start at Login: a StatusBar-side service. On macOS 13 and later the system
// keeps the state (the main app's login item); elsewhere a flag file in the
// configuration folder stands in for it, so that the menu logic runs and is
// tested on every host.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tessaframe::shell {

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // The state as the system reports it now.
  virtual std::expected<bool, std::string> enabled() = 0;
  // Registers or unregisters; the error says why the system refused.
  virtual std::expected<void, std::string> set_enabled(bool enabled) = 0;
};

// $HOME/Library/Application Support/Tessaframe: the user's configuration
// folder on every host (the device's handshake folder lives below it);
// "Tessaframe" in the working directory without HOME.
std::filesystem::path configuration_directory();

// The flag file's name in the configuration folder.
inline constexpr std::string_view kStartAtLoginFlagFile = "start_at_login";

// On while the flag file exists. `fail_registration` is the stand-in's switch
// for a system that refuses the registration: turning on then fails and
// changes nothing (turning off still works, as it does on a Mac).
class FlagFileLoginItem final : public LoginItem {
 public:
  explicit FlagFileLoginItem(std::filesystem::path flag_file, bool fail_registration = false);

  std::expected<bool, std::string> enabled() override;
  std::expected<void, std::string> set_enabled(bool enabled) override;

 private:
  std::filesystem::path flag_file_;
  bool fail_registration_;
};

}  // namespace tessaframe::shell
