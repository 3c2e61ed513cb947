// The Host and Origin checks in front of every route. Beyond not crashing,
// an accepted Host value may only hold the characters of an address literal,
// "localhost" and a port: anything else could smuggle a foreign name past.
#include <cstdlib>
#include <optional>

#include "fuzz_support.hpp"
#include "ipc/transport/local_guard.hpp"

namespace {

bool address_character(char c) {
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f') || lower == 'l' ||
         lower == 'o' || lower == 'h' || lower == 's' || lower == 't' || c == '.' || c == ':' ||
         c == '[' || c == ']';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaframe::ipc::transport;
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view host = tessaframe::fuzz::as_text(data + 1, size - 1);

  const bool local = is_local_host_header(host);
  if (local) {
    for (char c : host) {
      if (!address_character(c)) std::abort();
    }
  }

  const GuardRequest request{
      .host = (flags & 1) ? std::optional(host) : std::nullopt,
      .duplicate_host = (flags & 2) != 0,
      .has_origin = (flags & 4) != 0,
      .origin_sensitive_route = (flags & 8) != 0,
  };
  const auto refusal = check_local_request(request);
  const bool foreign_host = request.duplicate_host || (request.host && !local);
  if (foreign_host != (refusal == GuardRefusal::HostNotAllowed)) std::abort();
  if (!foreign_host && (request.has_origin && request.origin_sensitive_route) !=
                           (refusal == GuardRefusal::CrossOrigin)) {
    std::abort();
  }
  if (refusal && refusal_text(*refusal).empty()) std::abort();
  return 0;
}
