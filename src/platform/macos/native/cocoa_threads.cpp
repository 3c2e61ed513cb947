#include "platform/macos/native/cocoa_threads.hpp"

#include "log/log.hpp"
#include "platform/macos/native/objc_support.hpp"

namespace tessaframe::platform::macos::native {

namespace {
constexpr std::string_view kLogTarget = "platform::macos::native";
}  // namespace

void enter_cocoa_multithreaded_mode() {
  const objc::AutoreleasePool pool;
  // Without a target and selector the thread's main does nothing; the
  // thread keeps itself alive until it has ended.
  const objc::Owned thread(
      objc::send<id()>(objc::send<id()>(objc::class_named("NSThread"), "alloc"), "init"));
  objc::send<void()>(thread.get(), "start");
  if (!objc::send<BOOL()>(objc::class_named("NSThread"), "isMultiThreaded")) {
    TF_LOG(log::Level::Warn, kLogTarget, "cocoa did not enter multithreaded mode");
  }
}

}  // namespace tessaframe::platform::macos::native
