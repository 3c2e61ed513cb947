// What the running program knows about its own copy: where its bundle lives,
// its identifier, how it is signed and whether it runs from a place macOS
// treats as temporary. The Accessibility grant is keyed to exactly these, so
// the permission doctor reasons over them. Read through a boundary: the
// Security framework and the main bundle on macOS, switches on the
// simulated desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaframe::platform::ax {

enum class Signing {
  // A real signing identity: the grant survives rebuilds and updates.
  kIdentity,
  // Ad hoc: the signature is a hash of this very build, so every build is
  // another program to the permission system.
  kAdHoc,
  kUnsigned,
  // The signature could not be read.
  kUnknown,
};

// "identity", "ad_hoc", "unsigned", "unknown".
std::string_view signing_name(Signing signing);

// What a successful read of the signing information says. Code that is not
// signed at all reads successfully too, with no identifier: unsigned. A
// certificate chain: an identity; the ad-hoc flag: ad hoc; else unknown.
Signing classify_signing(bool has_identifier, bool has_certificates,
                         std::optional<std::uint32_t> flags);

struct CodeFacts {
  // The .app folder, or the executable's folder when it is not in a bundle.
  std::string bundle_path{};
  // Empty when the program has none (a bare executable).
  std::string bundle_identifier{};
  Signing signing = Signing::kUnknown;
  // The signature's unique hash (of the code directory), in hex: it changes
  // with every build. Empty when unsigned or unreadable.
  std::string unique_hash{};
  // Gatekeeper runs a freshly downloaded app from a random read-only copy
  // until it is moved: a grant given to that copy is lost on the next launch.
  bool translocated = false;
  // Under a temporary folder (a mounted disk image, the downloads' unpack
  // folder, $TMPDIR): the same problem by another route.
  bool temporary_location = false;

  bool operator==(const CodeFacts&) const = default;
};

using CodeFactsSource = std::function<CodeFacts()>;

// Portable path rules behind the two location facts, so that both the native
// reader and the stand-in judge a path alike.
bool is_translocated_path(std::string_view path);
bool is_temporary_path(std::string_view path, std::string_view temp_directory);

}  // namespace tessaframe::platform::ax
