/*
 * Splits an HTTP request target into an optional authority and a query-free path. Origin-form
 * targets keep only their path, absolute-form ones also yield the authority, and any other form
 * comes back unchanged.
 */
#include "ipc/transport/request_target.hpp"

#include <array>

#include "util/text.hpp"

namespace tessaframe::ipc::transport {
namespace {

std::string_view before_query(std::string_view text) { return text.substr(0, text.find('?')); }

// The text after "http://" or "https://" (scheme in any case), or nullopt.
std::optional<std::string_view> after_scheme(std::string_view target) {
  for (const std::string_view scheme : std::array<std::string_view, 2>{"http://", "https://"}) {
    if (util::equals_ascii_folded(target.substr(0, scheme.size()), scheme)) {
      return target.substr(scheme.size());
    }
  }
  return std::nullopt;
}

}  // namespace

RequestTarget split_request_target(std::string_view target) {
  // "/health?x=1" gives "/health"; a '#' in an origin-form target is not removed.
  if (target.starts_with('/')) return RequestTarget{std::nullopt, before_query(target)};
  const auto rest = after_scheme(target);
  // Forms such as "*" or a bare authority are returned whole as the path.
  if (!rest) return RequestTarget{std::nullopt, before_query(target)};
  const std::size_t end = rest->find_first_of("/?#");
  const std::string_view authority = rest->substr(0, end);
  std::string_view path =
      end == std::string_view::npos || (*rest)[end] != '/' ? std::string_view("/")
                                                           : before_query(rest->substr(end));
  return RequestTarget{authority, path};
}

}  // namespace tessaframe::ipc::transport
