// The Objective-C runtime: the real headers on Apple platforms, our
// declarations elsewhere (for type-checking only).
#pragma once

#if defined(__APPLE__)
// Strict dispatch: objc_msgSend has no usable prototype, so every call must
// go through a cast to the message's exact signature.
#ifndef OBJC_OLD_DISPATCH_PROTOTYPES
#define OBJC_OLD_DISPATCH_PROTOTYPES 0
#endif
#include <objc/message.h>
#include <objc/runtime.h>
#else
#include "platform/macos/native/decls/objc_runtime.h"
#endif
