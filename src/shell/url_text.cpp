/*
 * Checks text one character at a time against URL syntax: is_url_text requires a scheme and then
 * only URL characters or %-escapes, and is_web_url adds on top the http or https scheme, the "//"
 * and a non-empty host.
 */
#include "shell/url_text.hpp"

#include "util/text.hpp"

namespace tessaframe::shell {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_url_char(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=";
  return kOthers.find(c) != std::string_view::npos;
}

// Length of the scheme before ":", or 0 when there is none.
std::size_t scheme_length(std::string_view text) {
  // "mailto:x" gives 6; "-x:a" and "x" give 0, so text starting with "-" or lacking a colon is
  // never a URL.
  if (text.empty() || !is_alpha(text.front())) return 0;
  std::size_t i = 1;
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i : 0;
}

}  // namespace

bool is_url_text(std::string_view text) {
  if (scheme_length(text) == 0) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // A "%" needs two hex digits after it: "%4" at the end or "%zz" is refused, while "%41" is
      // skipped as one escape.
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!is_url_char(text[i])) return false;
  }
  return true;
}

bool is_web_url(std::string_view text) {
  if (!is_url_text(text)) return false;
  const std::size_t scheme = scheme_length(text);
  const std::string_view name = text.substr(0, scheme);
  if (!util::equals_ascii_folded(name, "http") && !util::equals_ascii_folded(name, "https")) {
    return false;
  }
  const std::string_view rest = text.substr(scheme + 1);
  if (!rest.starts_with("//")) return false;
  // The authority runs from after "//" to the first "/", "?" or "#". When none is found, npos - 2
  // is huge and substr stops at the end of the text.
  const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  const auto at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host.front() != ':';
}

}  // namespace tessaframe::shell
