#include "platform/macos/native/login_item_service.hpp"

#include <string>

#include "platform/macos/native/objc_support.hpp"

namespace tessaframe::platform::macos::native {

namespace {

using objc::send;

// SMAppServiceStatus.
constexpr objc::Integer kStatusNotRegistered = 0;
constexpr objc::Integer kStatusEnabled = 1;
constexpr objc::Integer kStatusRequiresApproval = 2;

constexpr const char* kUnavailable = "Start at Login needs macOS 13 or later";

class AppServiceLoginItem final : public shell::LoginItem {
 public:
  std::expected<shell::LoginItemState, std::string> state() override {
    const objc::AutoreleasePool pool;
    id service = main_app_service();
    if (service == nullptr) return std::unexpected(kUnavailable);
    switch (send<objc::Integer()>(service, "status")) {
      case kStatusEnabled:
        return shell::LoginItemState::kOn;
      // Also what a person who switched the item off in System Settings
      // gets: the registration stands, but the helper does not start, and
      // registering again does not change that.
      case kStatusRequiresApproval:
        return shell::LoginItemState::kNeedsApproval;
      case kStatusNotRegistered:
      default:  // notFound: nothing registered that the system knows of
        return shell::LoginItemState::kOff;
    }
  }

  std::expected<void, std::string> set_enabled(bool enabled) override {
    const objc::AutoreleasePool pool;
    id service = main_app_service();
    if (service == nullptr) return std::unexpected(kUnavailable);
    id error = nullptr;
    const BOOL done = send<BOOL(id*)>(
        service, enabled ? "registerAndReturnError:" : "unregisterAndReturnError:", &error);
    if (done) return {};
    if (error == nullptr) return std::unexpected("the system gave no reason");
    return std::unexpected(objc::to_string(send<id()>(error, "localizedDescription")));
  }

  std::expected<void, std::string> open_settings() override {
    const objc::AutoreleasePool pool;
    const id cls = service_class();
    if (cls == nullptr) return std::unexpected(kUnavailable);
    // A class method; it answers nothing, the pane simply opens.
    send<void()>(cls, "openSystemSettingsLoginItems");
    return {};
  }

 private:
  static id service_class() {
    // Looked up, not required: the class exists from macOS 13 on only.
    return reinterpret_cast<id>(objc_getClass("SMAppService"));
  }

  static id main_app_service() {
    const id cls = service_class();
    if (cls == nullptr) return nullptr;
    return send<id()>(cls, "mainAppService");
  }
};

}  // namespace

std::shared_ptr<shell::LoginItem> make_login_item_service() {
  return std::make_shared<AppServiceLoginItem>();
}

}  // namespace tessaframe::platform::macos::native
