// The screens' visible frames from AppKit, on the main thread, and again on
// every change of the screen parameters and every few seconds.
#include <exception>
#include <memory>
#include <vector>

#include "log/log.hpp"
#include "platform/macos/native/native_displays.hpp"
#include "platform/macos/native/objc_support.hpp"

namespace tessaframe::platform::macos::native {

namespace {

using objc::send;

constexpr std::string_view kLogTarget = "platform::macos::native";
constexpr const char* kObserverClassName = "TessaframeScreenObserver";
// The value of NSApplicationDidChangeScreenParametersNotification.
constexpr std::string_view kScreenParametersChanged =
    "NSApplicationDidChangeScreenParametersNotification";

// How often the frames are read again without a notice: the Dock shown,
// hidden or moved changes a visible frame, and is not always announced as a
// change of the screen parameters. A few AppKit reads on the main thread.
constexpr double kRereadSeconds = 5.0;

// Written once on the main thread before the observer is registered.
std::shared_ptr<ScreenAreas> g_areas;

// NSRect's layout on 64-bit platforms: origin, then size, in doubles.
struct NSRectValue {
  double x, y, width, height;
};

// A message that answers an NSRect. x86_64 returns a structure this large
// through memory (objc_msgSend_stret); Apple silicon in registers.
NSRectValue rect_of(id receiver, const char* name) {
#if defined(__x86_64__)
  NSRectValue out{};
  using Stret = void (*)(NSRectValue*, id, SEL);
  reinterpret_cast<Stret>(&objc_msgSend_stret)(&out, receiver, objc::selector(name));
  return out;
#else
  return send<NSRectValue()>(receiver, name);
#endif
}

CocoaRect cocoa(const NSRectValue& r) { return {r.x, r.y, r.width, r.height}; }

void read_screens() {
  if (!g_areas) return;
  const objc::AutoreleasePool pool;
  id screens = send<id()>(objc::class_named("NSScreen"), "screens");
  const auto count = screens == nullptr ? 0 : send<objc::UInteger()>(screens, "count");
  std::vector<ax::DisplayArea> areas;
  if (count > 0) {
    // The first screen holds the menu bar: the main display, whose top edge
    // is y 0 in window coordinates.
    id first = send<id(objc::UInteger)>(screens, "objectAtIndex:", 0);
    const double main_height = rect_of(first, "frame").height;
    for (objc::UInteger i = 0; i < count; ++i) {
      id screen = send<id(objc::UInteger)>(screens, "objectAtIndex:", i);
      areas.push_back(to_top_left(cocoa(rect_of(screen, "frame")),
                                  cocoa(rect_of(screen, "visibleFrame")), main_height));
    }
  }
  g_areas->set(std::move(areas));
}

void screens_changed(id /*self*/, SEL /*cmd*/, id /*notification*/) {
  // An exception must not unwind through AppKit's frames.
  try {
    read_screens();
    TF_LOG(log::Level::Debug, kLogTarget, "screen parameters changed; usable display areas read");
  } catch (const std::exception& e) {
    TF_LOG(log::Level::Error, kLogTarget, "reading the screens failed", {"error", e.what()});
  } catch (...) {
    TF_LOG(log::Level::Error, kLogTarget, "reading the screens failed",
           {"error", "unknown exception"});
  }
}

void screens_reread(id /*self*/, SEL /*cmd*/, id /*timer*/) {
  // Quiet: it runs every few seconds.
  try {
    read_screens();
  } catch (...) {
    TF_LOG(log::Level::Error, kLogTarget, "reading the screens failed",
           {"error", "exception on the timer"});
  }
}

Class observer_class() {
  static Class cls = [] {
    Class declared =
        objc_allocateClassPair(objc::require_class("NSObject"), kObserverClassName, 0);
    if (declared == nullptr) {
      objc::fatal("failed to declare the screen observer class", kObserverClassName);
    }
    // "v@:@": returns nothing; self, the selector, the notification.
    if (!class_addMethod(declared, objc::selector("screensChanged:"),
                         reinterpret_cast<IMP>(&screens_changed), "v@:@")) {
      objc::fatal("failed to add the screen observer's method", "screensChanged:");
    }
    if (!class_addMethod(declared, objc::selector("screensReread:"),
                         reinterpret_cast<IMP>(&screens_reread), "v@:@")) {
      objc::fatal("failed to add the screen observer's method", "screensReread:");
    }
    objc_registerClassPair(declared);
    return declared;
  }();
  return cls;
}

}  // namespace

void watch_screen_areas(const std::shared_ptr<ScreenAreas>& areas) {
  if (g_areas) return;
  g_areas = areas;
  const objc::AutoreleasePool pool;
  // The screen list needs the application object; asking for it twice is harmless.
  (void)send<id()>(objc::class_named("NSApplication"), "sharedApplication");
  read_screens();
  // Lives as long as the process, as the registration does.
  id observer = send<id()>(reinterpret_cast<id>(observer_class()), "new");
  id center = send<id()>(objc::class_named("NSNotificationCenter"), "defaultCenter");
  const objc::Owned name = objc::make_string(kScreenParametersChanged);
  send<void(id, SEL, id, id)>(center, "addObserver:selector:name:object:", observer,
                              objc::selector("screensChanged:"), name.get(), nullptr);
  // Scheduled on the main run loop, which retains it for the process.
  (void)send<id(double, id, SEL, id, BOOL)>(
      objc::class_named("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:",
      kRereadSeconds, observer, objc::selector("screensReread:"), nullptr, static_cast<BOOL>(true));
}

}  // namespace tessaframe::platform::macos::native
