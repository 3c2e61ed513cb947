// What the Accessibility layer reports when an operation fails: a kind that
// callers branch on, and the exact text that reaches logs and replies.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tessaframe::platform::ax {

enum class AxErrorKind {
  kPermissionDenied,  // the process is not trusted for Accessibility
  kNotFound,          // the application, window or control is not there
  kFailed,            // anything else the window system refused or could not do
};

struct AxError {
  AxErrorKind kind = AxErrorKind::kFailed;
  std::string text;

  static AxError permission_denied(std::string text) {
    return {AxErrorKind::kPermissionDenied, std::move(text)};
  }
  static AxError not_found(std::string text) { return {AxErrorKind::kNotFound, std::move(text)}; }
  static AxError failed(std::string text) { return {AxErrorKind::kFailed, std::move(text)}; }

  bool operator==(const AxError&) const = default;
};

template <typename T>
using AxResult = std::expected<T, AxError>;

}  // namespace tessaframe::platform::ax
