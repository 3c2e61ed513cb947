// The Objective-C runtime entry points this code uses, declared from the
// documented signatures (see core_foundation.h for why). objc_msgSend is
// declared without parameters, as the platform does for strict dispatch:
// every call site must cast it to the exact signature of the message.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;
typedef void (*IMP)(void);
typedef bool BOOL;

Class objc_getClass(const char* name);
SEL sel_registerName(const char* str);
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
void objc_msgSend(void);
// For messages that return a large structure on x86_64 (the caller passes the
// result's address first); Apple silicon returns them through objc_msgSend.
void objc_msgSend_stret(void);

#ifdef __cplusplus
}
#endif
