// Start at Login: a StatusBar-side service. On macOS 13 and later the system
// keeps the state (the main app's login item); elsewhere a flag file in the
// configuration folder stands in for it, so that the menu logic runs and is
// tested on every host.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tessaframe::shell {

// What the system reports. kNeedsApproval: registered, but the person has not
// allowed it in System Settings › General › Login Items, or switched it off
// there afterwards (the system answers the same for both). It does not start
// at login, and registering again does not change that: only the person can.
enum class LoginItemState { kOff, kOn, kNeedsApproval };

// "off", "on", "needs_approval": the word in log lines.
std::string_view login_item_state_name(LoginItemState state);

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // The state as the system reports it now; the person may change it in
  // System Settings at any time, so it is never cached.
  virtual std::expected<LoginItemState, std::string> state() = 0;
  // Registers or unregisters; the error says why the system refused. A
  // registration may leave the item waiting for approval.
  virtual std::expected<void, std::string> set_enabled(bool enabled) = 0;
  // Opens System Settings at Login Items, where the person approves it.
  virtual std::expected<void, std::string> open_settings() = 0;
};

// The flag file's name in the configuration folder
// (util::configuration_directory()).
inline constexpr std::string_view kStartAtLoginFlagFile = "start_at_login";

// What the stand-in's system does with the login item.
enum class StandInLoginSystem {
  kRegisters,
  // Refuses the registration: turning on fails and changes nothing (turning
  // off still works, as it does on a Mac).
  kRefuses,
  // The person has switched the item off in System Settings: a registration
  // (the flag file) stands but waits for approval.
  kNeedsApproval,
};

// Registered while the flag file exists; on, or waiting for approval, as
// `system` says. Opening the settings only counts the call.
class FlagFileLoginItem final : public LoginItem {
 public:
  explicit FlagFileLoginItem(std::filesystem::path flag_file,
                             StandInLoginSystem system = StandInLoginSystem::kRegisters);

  std::expected<LoginItemState, std::string> state() override;
  std::expected<void, std::string> set_enabled(bool enabled) override;
  std::expected<void, std::string> open_settings() override;

  // How often open_settings was called.
  int settings_opened() const { return settings_opened_; }

 private:
  std::filesystem::path flag_file_;
  StandInLoginSystem system_;
  int settings_opened_ = 0;
};

}  // namespace tessaframe::shell
