/*
 * Reads facts about the running application's main bundle into an ax::CodeFacts: its identifier,
 * its path, its signing kind, the signature's hash, and whether it runs translocated or from a
 * temporary folder. A step that fails returns the facts gathered so far and leaves the rest at
 * their defaults. Released frees the Core Foundation references that the Copy and Create calls
 * return.
 */
#include "platform/macos/native/code_facts_native.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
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
  // The first pass has no buffer and only measures: needed receives the UTF-8 byte count, and
  // characters that cannot be converted become '?'.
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

// The signature's unique hash as hex; empty when there is none.
std::string hex_of(CFDataRef data) {
  if (data == nullptr) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  const UInt8* bytes = CFDataGetBytePtr(data);
  const CFIndex length = CFDataGetLength(data);
  std::string out;
  for (CFIndex i = 0; bytes != nullptr && i < length; ++i) {
    // The high nibble comes first, so a byte 0x3a becomes "3a".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0f];
  }
  return out;
}

void read_signing(CFURLRef bundle_url, ax::CodeFacts& facts) {
  // Signing stays kUnknown on any failure before the signing information is read.
  facts.signing = ax::Signing::kUnknown;
  SecStaticCodeRef code = nullptr;
  if (SecStaticCodeCreateWithPath(bundle_url, kSecCSDefaultFlags, &code) != errSecSuccess ||
      code == nullptr) {
    return;
  }
  const Released code_guard{code};
  CFDictionaryRef info = nullptr;
  const OSStatus status = SecCodeCopySigningInformation(code, kSecCSSigningInformation, &info);
  // errSecCSUnsigned is the one failing status that still answers the question: the bundle carries
  // no signature.
  if (status == errSecCSUnsigned) {
    facts.signing = ax::Signing::kUnsigned;
    return;
  }
  if (status != errSecSuccess || info == nullptr) return;
  const Released info_guard{info};
  const auto* certificates =
      static_cast<CFArrayRef>(CFDictionaryGetValue(info, kSecCodeInfoCertificates));
  const auto* flags = static_cast<CFNumberRef>(CFDictionaryGetValue(info, kSecCodeInfoFlags));
  std::optional<std::uint32_t> flag_bits;
  std::int32_t value = 0;
  if (flags != nullptr && CFNumberGetValue(flags, kCFNumberSInt32Type, &value)) {
    // The flags are read as a signed 32-bit number and reinterpreted, so the high bit survives as
    // a flag.
    flag_bits = static_cast<std::uint32_t>(value);
  }
  facts.signing = ax::classify_signing(
      CFDictionaryGetValue(info, kSecCodeInfoIdentifier) != nullptr,
      certificates != nullptr && CFArrayGetCount(certificates) > 0, flag_bits);
  // A hash is read only for a signature classified as identity or ad hoc.
  if (facts.signing == ax::Signing::kIdentity || facts.signing == ax::Signing::kAdHoc) {
    facts.unique_hash = hex_of(static_cast<CFDataRef>(CFDictionaryGetValue(info, kSecCodeInfoUnique)));
  }
}

}  // namespace

ax::CodeFacts read_code_facts() {
  ax::CodeFacts facts;
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (bundle == nullptr) return facts;
  facts.bundle_identifier = utf8_of(CFBundleGetIdentifier(bundle));
  CFURLRef url = CFBundleCopyBundleURL(bundle);
  // Without a bundle URL, only the identifier is filled.
  if (url == nullptr) return facts;
  const Released url_guard{url};
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  // path may be null; Released skips a null reference, and utf8_of returns an empty string for it.
  const Released path_guard{path};
  facts.bundle_path = utf8_of(path);
  read_signing(url, facts);
  facts.translocated = ax::is_translocated_path(facts.bundle_path);
  const char* temp = std::getenv("TMPDIR");
  facts.temporary_location =
      ax::is_temporary_path(facts.bundle_path, temp != nullptr ? temp : "");
  return facts;
}

}  // namespace tessaframe::platform::macos::native
