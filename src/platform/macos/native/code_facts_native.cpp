#include "platform/macos/native/code_facts_native.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#if defined(__APPLE__)
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>
#else
#include "platform/macos/native/decls/security.h"
#endif

namespace tessaframe::platform::macos::native {

namespace {

std::string utf8_of(CFStringRef text) {
  if (text == nullptr) return {};
  const CFRange range{0, CFStringGetLength(text)};
  CFIndex needed = 0;
  CFStringGetBytes(text, range, kCFStringEncodingUTF8, '?', false, nullptr, 0, &needed);
  std::vector<UInt8> bytes(static_cast<std::size_t>(needed));
  CFIndex used = 0;
  CFStringGetBytes(text, range, kCFStringEncodingUTF8, '?', false, bytes.data(), needed, &used);
  return std::string(bytes.begin(), bytes.begin() + used);
}

// Releases one Core Foundation reference when it goes out of scope.
struct Released {
  CFTypeRef ref = nullptr;
  ~Released() {
    if (ref != nullptr) CFRelease(ref);
  }
};

ax::Signing signing_of(CFURLRef bundle_url) {
  SecStaticCodeRef code = nullptr;
  if (SecStaticCodeCreateWithPath(bundle_url, kSecCSDefaultFlags, &code) != errSecSuccess ||
      code == nullptr) {
    return ax::Signing::kUnknown;
  }
  const Released code_guard{code};
  CFDictionaryRef info = nullptr;
  const OSStatus status = SecCodeCopySigningInformation(code, kSecCSSigningInformation, &info);
  if (status == errSecCSUnsigned) return ax::Signing::kUnsigned;
  if (status != errSecSuccess || info == nullptr) return ax::Signing::kUnknown;
  const Released info_guard{info};
  // An identity signature carries its certificate chain; an ad-hoc one has
  // none and says so in its flags.
  const auto* certificates =
      static_cast<CFArrayRef>(CFDictionaryGetValue(info, kSecCodeInfoCertificates));
  if (certificates != nullptr && CFArrayGetCount(certificates) > 0) return ax::Signing::kIdentity;
  const auto* flags = static_cast<CFNumberRef>(CFDictionaryGetValue(info, kSecCodeInfoFlags));
  std::int32_t value = 0;
  if (flags != nullptr && CFNumberGetValue(flags, kCFNumberSInt32Type, &value) &&
      (static_cast<std::uint32_t>(value) & kSecCodeSignatureAdhoc) != 0) {
    return ax::Signing::kAdHoc;
  }
  // Signed, but neither a chain nor the ad-hoc flag: nothing to claim.
  return ax::Signing::kUnknown;
}

}  // namespace

ax::CodeFacts read_code_facts() {
  ax::CodeFacts facts;
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (bundle == nullptr) return facts;
  facts.bundle_identifier = utf8_of(CFBundleGetIdentifier(bundle));
  CFURLRef url = CFBundleCopyBundleURL(bundle);
  if (url == nullptr) return facts;
  const Released url_guard{url};
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  const Released path_guard{path};
  facts.bundle_path = utf8_of(path);
  facts.signing = signing_of(url);
  facts.translocated = ax::is_translocated_path(facts.bundle_path);
  const char* temp = std::getenv("TMPDIR");
  facts.temporary_location =
      ax::is_temporary_path(facts.bundle_path, temp != nullptr ? temp : "");
  return facts;
}

}  // namespace tessaframe::platform::macos::native
