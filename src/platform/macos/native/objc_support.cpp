/*
 * Backs the message-sending helpers: class and selector lookup, a fatal stop when the runtime
 * lacks a class, ownership wrappers that release or drain their object when destroyed, and
 * conversions between UTF-8 text and NSString.
 */
#include "platform/macos/native/objc_support.hpp"

#include <cstdio>
#include <cstdlib>

#include "log/log.hpp"
#include "util/text.hpp"

namespace tessaframe::platform::macos::native::objc {

namespace {
constexpr std::string_view kLogTarget = "platform::macos::native";
}

void fatal(std::string_view message, std::string_view name) {
  TF_LOG(log::Level::Error, kLogTarget, message, {"name", name});
  // Flushes every open output stream before _Exit, which skips destructors and atexit handlers, so
  // the log line is not lost.
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

Class require_class(const char* name) {
  // Older SDKs declare the lookup as returning id; the cast fits both.
  Class cls = reinterpret_cast<Class>(objc_getClass(name));
  if (cls == nullptr) fatal("objective-c class not found, stopping", name);
  return cls;
}

id class_named(const char* name) { return reinterpret_cast<id>(require_class(name)); }

SEL selector(const char* name) { return sel_registerName(name); }

Owned& Owned::operator=(Owned&& other) noexcept {
  if (this != &other) {
    // The old object moves into a temporary Owned that releases it at the end of this block; a
    // self-move changes nothing.
    Owned dropped(std::exchange(object_, std::exchange(other.object_, nullptr)));
  }
  return *this;
}

Owned::~Owned() {
  if (object_ != nullptr) send<void()>(object_, "release");
}

AutoreleasePool::AutoreleasePool() : pool_(send<id()>(class_named("NSAutoreleasePool"), "new")) {}

AutoreleasePool::~AutoreleasePool() {
  if (pool_ != nullptr) send<void()>(pool_, "drain");
}

Owned make_string(std::string_view utf8) {
  const std::string text = util::sanitize_utf8(utf8);
  id allocated = send<id()>(class_named("NSString"), "alloc");
  return Owned(send<id(const void*, UInteger, UInteger)>(
      allocated, "initWithBytes:length:encoding:", text.data(), text.size(), kUtf8StringEncoding));
}

std::optional<std::string> to_optional_string(id string) {
  if (string == nullptr) return std::nullopt;
  const char* bytes = send<const char*()>(string, "UTF8String");
  // A string with no UTF-8 form still exists, so it reads as empty rather than absent.
  if (bytes == nullptr) return std::string();
  return util::sanitize_utf8(bytes);
}

std::string to_string(id string) { return to_optional_string(string).value_or(""); }

}  // namespace tessaframe::platform::macos::native::objc
