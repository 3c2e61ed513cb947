// Sending Objective-C messages from C++ without the compiler's help.
//
// Every message goes through `send<R(A...)>`: objc_msgSend cast to a function
// pointer of exactly (id, SEL, A...) -> R. Arguments are converted to A before
// the call, so a literal 1 for an NSInteger parameter is passed as a long, not
// an int. Messages that return structures are not used (they need another
// entry point on some architectures).
//
// Objects follow the runtime's rules: `alloc`/`new`/`copy` results are owned
// and released here through `Owned`; everything else is autoreleased and
// lives until the enclosing `AutoreleasePool` drains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/macos/native/objc_runtime.hpp"

namespace tessaframe::platform::macos::native::objc {

// NSInteger and NSUInteger of 64-bit Apple platforms (Foundation's names are
// not part of the runtime headers).
using Integer = long;
using UInteger = unsigned long;
// NSUTF8StringEncoding.
inline constexpr UInteger kUtf8StringEncoding = 4;

// The class named `name`. A class that cannot be looked up means the
// process runs without the framework it needs: logs the name and stops.
Class require_class(const char* name);
// The class as a message receiver.
id class_named(const char* name);
SEL selector(const char* name);

// Logs `message` with the name it concerns and stops the process.
[[noreturn]] void fatal(std::string_view message, std::string_view name);

template <typename Signature>
struct Message;

template <typename R, typename... A>
struct Message<R(A...)> {
  static R send(id receiver, SEL sel, A... args) {
    using Exact = R (*)(id, SEL, A...);
    return reinterpret_cast<Exact>(&objc_msgSend)(receiver, sel, args...);
  }
};

template <typename Signature, typename... T>
auto send(id receiver, const char* name, T&&... args) {
  return Message<Signature>::send(receiver, selector(name), std::forward<T>(args)...);
}

// One owned object, released once.
class Owned {
 public:
  Owned() = default;
  explicit Owned(id object) : object_(object) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept;
  ~Owned();
  id get() const { return object_; }

 private:
  id object_ = nullptr;
};

// Drained when it goes out of scope.
class AutoreleasePool {
 public:
  AutoreleasePool();
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  id pool_;
};

// An owned NSString with `utf8`; invalid sequences are replaced first, so the
// conversion cannot fail on them.
Owned make_string(std::string_view utf8);
// The text of an NSString: invalid sequences replaced; nil, or a string
// without a UTF-8 form, is empty.
std::string to_string(id string);
// As to_string, but absent for nil.
std::optional<std::string> to_optional_string(id string);

}  // namespace tessaframe::platform::macos::native::objc
