/*
 * Builds the macOS Api on the native implementation, with the workspace listing as its source of
 * running applications, and on creation logs the bundle's path and identifier when the process is
 * not trusted for accessibility.
 */
#include "platform/macos/native/system_api.hpp"

#include "log/log.hpp"
#include "platform/macos/native/native_api.hpp"
#include "platform/macos/native/objc_support.hpp"
#include "platform/macos/native/workspace_listing.hpp"

namespace tessaframe::platform::macos::native {

namespace {

constexpr std::string_view kLogTarget = "platform::macos::native";

// The grant is keyed to the code identity of this bundle: these two name it.
void log_identity_when_untrusted(ax::Api& api) {
  if (api.is_process_trusted()) return;
  const objc::AutoreleasePool pool;
  id bundle = objc::send<id()>(objc::class_named("NSBundle"), "mainBundle");
  // A missing main bundle logs an empty path and identifier rather than stopping; the pool
  // releases the autoreleased bundle strings before the function returns.
  const std::string path =
      bundle == nullptr ? std::string() : objc::to_string(objc::send<id()>(bundle, "bundlePath"));
  const std::string identifier =
      bundle == nullptr ? std::string()
                        : objc::to_string(objc::send<id()>(bundle, "bundleIdentifier"));
  TF_LOG(log::Level::Warn, kLogTarget, "not trusted for accessibility", {"bundle_path", path},
         {"bundle_id", identifier},
         {"remedy",
          "if System Settings already shows the switch on, it belongs to an earlier signature: "
          "run scripts/dev reset-permission, then start the helper again"});
}

}  // namespace

std::shared_ptr<ax::Api> make_system_api() {
  auto api =
      std::make_shared<NativeApi>(NativeHost{.running_applications = list_running_applications});
  // Runs once for each Api created, right after its construction.
  log_identity_when_untrusted(*api);
  return api;
}

}  // namespace tessaframe::platform::macos::native
