// What counts as a URL where the helper hands one to another program.
// Pure functions; thread-safe.
#pragma once

#include <string_view>

namespace tessaframe::shell {

// An absolute URL as a system URL parser accepts it: a scheme (a letter, then
// letters, digits, "+", "-", "."), a ":" and only characters a URL may hold
// unescaped (RFC 3986 unreserved and reserved characters, "%" followed by two
// hex digits). Spaces, control characters, quotes and non-ASCII bytes are
// refused, and so is anything starting with "-", which a program could read
// as an option.
bool is_url_text(std::string_view text);

// is_url_text with the scheme http or https (any case) followed by "//" and a
// host: the only URLs the helper opens on a server's say-so.
bool is_web_url(std::string_view text);

}  // namespace tessaframe::shell
