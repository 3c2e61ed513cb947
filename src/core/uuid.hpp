// A 16-byte UUID with the text forms the wire accepts.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaframe::core {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Hyphenated ("67e55044-10b1-426f-9247-bb680e5fe0c8"), 32 hexadecimal digits,
  // braced ("{...}") or "urn:uuid:..."; hexadecimal digits in either case.
  static std::optional<Uuid> parse(std::string_view text);
  // A new random (version 4) UUID.
  static Uuid random_v4();
  // Lower-case hyphenated, 36 characters.
  std::string to_string() const;

  bool operator==(const Uuid&) const = default;
  // Byte order. Written out because older libc++ cannot synthesise <=> over std::array.
  std::strong_ordering operator<=>(const Uuid& other) const {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != other.bytes[i]) return bytes[i] <=> other.bytes[i];
    }
    return std::strong_ordering::equal;
  }
};

}  // namespace tessaframe::core

template <>
struct std::hash<tessaframe::core::Uuid> {
  std::size_t operator()(const tessaframe::core::Uuid& id) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (const auto b : id.bytes) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
