/*
 * Reads the running applications through NSWorkspace, one entry per list position, inside its own
 * autorelease pool.
 */
#include "platform/macos/native/workspace_listing.hpp"

#include "platform/macos/native/objc_support.hpp"

namespace tessaframe::platform::macos::native {

NativeHost::Listing list_running_applications() {
  // Every object below is autoreleased: the listing runs on pool workers,
  // which have no run loop to drain a pool for them.
  const objc::AutoreleasePool pool;
  id workspace = objc::send<id()>(objc::class_named("NSWorkspace"), "sharedWorkspace");
  if (workspace == nullptr) return std::nullopt;
  id applications = objc::send<id()>(workspace, "runningApplications");
  if (applications == nullptr) return std::nullopt;

  const auto count = objc::send<objc::UInteger()>(applications, "count");
  std::vector<std::optional<ax::WorkspaceApplication>> out;
  out.reserve(count);
  for (objc::UInteger i = 0; i < count; ++i) {
    id app = objc::send<id(objc::UInteger)>(applications, "objectAtIndex:", i);
    // A null entry stays as an empty slot instead of being dropped, so entry i still matches
    // position i of the system's list.
    if (app == nullptr) {
      out.emplace_back();
      continue;
    }
    // A nil name or bundle identifier becomes absent; the process id, activation policy and active
    // flag are read as plain values, with BOOL converted to bool.
    out.push_back(ax::WorkspaceApplication{
        .localized_name = objc::to_optional_string(objc::send<id()>(app, "localizedName")),
        .bundle_identifier = objc::to_optional_string(objc::send<id()>(app, "bundleIdentifier")),
        .process_identifier = objc::send<int()>(app, "processIdentifier"),
        .activation_policy = objc::send<objc::Integer()>(app, "activationPolicy"),
        .is_active = static_cast<bool>(objc::send<BOOL()>(app, "isActive")),
    });
  }
  return out;
}

}  // namespace tessaframe::platform::macos::native
