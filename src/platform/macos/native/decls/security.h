// The Security framework's static-code checks and the Core Foundation bundle
// calls that read this copy's own signature and bundle, declared from the
// documented signatures (see core_foundation.h for why).
#pragma once

#include <stdint.h>

#include "platform/macos/native/decls/core_foundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t OSStatus;
enum { errSecSuccess = 0, errSecCSUnsigned = -67062 };

typedef struct __CFBundle* CFBundleRef;
typedef const struct __CFURL* CFURLRef;
typedef CFIndex CFURLPathStyle;
enum { kCFURLPOSIXPathStyle = 0 };
enum { kCFNumberSInt32Type = 3 };

CFBundleRef CFBundleGetMainBundle(void);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);

typedef uint32_t SecCSFlags;
enum { kSecCSDefaultFlags = 0, kSecCSSigningInformation = 1 << 1 };
// The code-directory flag of a signature made without an identity.
enum { kSecCodeSignatureAdhoc = 0x0002 };

typedef const struct __SecCode* SecStaticCodeRef;

OSStatus SecStaticCodeCreateWithPath(CFURLRef path, SecCSFlags flags,
                                     SecStaticCodeRef* staticCode);
OSStatus SecCodeCopySigningInformation(SecStaticCodeRef code, SecCSFlags flags,
                                       CFDictionaryRef* information);

extern const CFStringRef kSecCodeInfoFlags;
extern const CFStringRef kSecCodeInfoCertificates;
extern const CFStringRef kSecCodeInfoIdentifier;
extern const CFStringRef kSecCodeInfoUnique;

#ifdef __cplusplus
}
#endif
