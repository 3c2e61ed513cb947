// Reading a release manifest's answer: is its version newer than ours, and
// which of its URLs to offer. Pure apart from one log line; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/release_manifest.hpp"

namespace tessaframe::shell {

// A version text as numbers: surrounding white space trimmed, every leading
// "v"/"V" removed, split at each "."; each piece counts as its leading ASCII
// digits, or 0 when there are none or they do not fit 64 bits.
// "v1.2.3-beta.1" is {1, 2, 3, 1}.
std::vector<std::uint64_t> version_numbers(std::string_view text);

// True when `latest` is greater than `current` at the first position where
// they differ, a missing position counting as 0 ("1.2" equals "1.2.0.0").
bool is_newer_version(std::string_view latest, std::string_view current);

// The download URL to offer: the first of "mac"."url", "windows"."url",
// "download_url" and "url" that is present and not blank, trimmed. A
// candidate that is not an http or https URL is passed over with a WARN
// "ignoring download URL that is not an http or https URL" (url): the system
// would open anything else in whatever handles its scheme. nullopt when none
// qualifies.
std::optional<std::string> choose_download_url(const core::ReleaseManifest& manifest);

}  // namespace tessaframe::shell
