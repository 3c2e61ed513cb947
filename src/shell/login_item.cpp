#include "shell/login_item.hpp"

#include <fstream>
#include <system_error>
#include <utility>

namespace tessaframe::shell {

namespace fs = std::filesystem;

std::string_view login_item_state_name(LoginItemState state) {
  switch (state) {
    case LoginItemState::kOff:
      return "off";
    case LoginItemState::kOn:
      return "on";
    case LoginItemState::kNeedsApproval:
      return "needs_approval";
  }
  // Reached only for a value outside the three enumerators.
  return "off";
}

FlagFileLoginItem::FlagFileLoginItem(fs::path flag_file, StandInLoginSystem system)
    : flag_file_(std::move(flag_file)), system_(system) {}

std::expected<LoginItemState, std::string> FlagFileLoginItem::state() {
  std::error_code error;
  const bool exists = fs::exists(flag_file_, error);
  if (error) return std::unexpected("cannot read '" + flag_file_.string() + "': " + error.message());
  // A missing file means off in every mode, including kNeedsApproval.
  if (!exists) return LoginItemState::kOff;
  return system_ == StandInLoginSystem::kNeedsApproval ? LoginItemState::kNeedsApproval
                                                       : LoginItemState::kOn;
}

std::expected<void, std::string> FlagFileLoginItem::open_settings() {
  ++settings_opened_;
  return {};
}

std::expected<void, std::string> FlagFileLoginItem::set_enabled(bool enabled) {
  std::error_code error;
  if (!enabled) {
    // fs::remove reports no error for a file that is already gone, so turning off twice succeeds.
    fs::remove(flag_file_, error);
    if (error) {
      return std::unexpected("cannot remove '" + flag_file_.string() + "': " + error.message());
    }
    return {};
  }
  // Checked only when turning on, and before anything is written, so a refusal leaves the previous
  // state as it was.
  if (system_ == StandInLoginSystem::kRefuses) {
    return std::unexpected("the login item could not be registered");
  }
  // Makes the configuration folder on first use, so enabling works on a fresh host.
  fs::create_directories(flag_file_.parent_path(), error);
  if (error) {
    return std::unexpected("cannot create '" + flag_file_.parent_path().string() +
                           "': " + error.message());
  }
  std::ofstream out(flag_file_, std::ios::binary | std::ios::trunc);
  // Only the file's existence matters to state(); its contents are never read.
  out << "on\n";
  if (!out) return std::unexpected("cannot write '" + flag_file_.string() + "'");
  return {};
}

}  // namespace tessaframe::shell
