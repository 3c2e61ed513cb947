#include "platform/macos/native/login_item_service.hpp"

#include <string>

#include "platform/macos/native/objc_support.hpp"

namespace tessaframe::platform::macos::native {

namespace {

using objc::send;

// SMAppServiceStatus.
constexpr objc::Integer kStatusEnabled = 1;
constexpr objc::Integer kStatusRequiresApproval = 2;

constexpr const char* kUnavailable = "Start at Login needs macOS 13 or later";

class AppServiceLoginItem final : public shell::LoginItem {
 public:
  std::expected<bool, std::string> enabled() override {
    const objc::AutoreleasePool pool;
    id service = main_app_service();
    if (service == nullptr) return std::unexpected(kUnavailable);
    const objc::Integer status = send<objc::Integer()>(service, "status");
    // Waiting for the person's approval in System Settings counts as on: the
    // registration stands, and unregistering is what turns it off.
    return status == kStatusEnabled || status == kStatusRequiresApproval;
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

 private:
  static id main_app_service() {
    // Looked up, not required: the class exists from macOS 13 on only.
    const auto cls = objc_getClass("SMAppService");
    if (cls == nullptr) return nullptr;
    return send<id()>(reinterpret_cast<id>(cls), "mainAppService");
  }
};

}  // namespace

std::shared_ptr<shell::LoginItem> make_login_item_service() {
  return std::make_shared<AppServiceLoginItem>();
}

}  // namespace tessaframe::platform::macos::native
