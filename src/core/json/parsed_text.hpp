// One JSON text parsed for typed reading: validated by simdjson's DOM parser
// as a whole, so that a syntax error anywhere wins over a type error, and
// walked again on demand when a failure must be placed in the text.
//
// Parsers and the padded copy of the text are kept per thread between reads:
// a fresh multi-megabyte parser costs more in page faults than the parse
// itself. A ParsedText lives on one thread for one call.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "core/json/syntax.hpp"

namespace tessaframe::core::json {

struct ParseBuffers {
  std::unique_ptr<char[]> padded;
  std::size_t padded_capacity = 0;
  simdjson::dom::parser dom;
  simdjson::ondemand::parser on_demand;
  bool busy = false;
};

// Texts larger than this release their buffers after use, so that one huge
// message does not pin its memory to the thread.
inline constexpr std::size_t kRetainedTextSize = 16 * 1024 * 1024;

// Uses the thread's buffers, or buffers of its own when they are taken (a
// read nested in another read). Throws std::bad_alloc when memory runs out.
class ParsedText {
 public:
  explicit ParsedText(std::string_view text);
  ~ParsedText();
  ParsedText(const ParsedText&) = delete;
  ParsedText& operator=(const ParsedText&) = delete;

  std::string_view text() const { return text_; }
  // Where text() starts in the parser's copy: positions are relative to it.
  const char* base() const { return buffers_->padded.get(); }

  // The validated DOM root; nothing when the text is not valid for the DOM
  // parser (then syntax_fault() tells whether it is JSON at all).
  const simdjson::dom::element* dom_root() const { return dom_ok_ ? &dom_root_ : nullptr; }
  const std::optional<SyntaxFault>& syntax_fault() const { return syntax_fault_; }

  // Starts the on-demand walk. Fails when the root is not an array or object.
  bool start_on_demand(simdjson::ondemand::value& root);

 private:
  std::string_view text_;
  std::unique_ptr<ParseBuffers> own_;
  ParseBuffers* buffers_ = nullptr;
  simdjson::dom::element dom_root_;
  bool dom_ok_ = false;
  std::optional<SyntaxFault> syntax_fault_;
  simdjson::ondemand::document document_;
};

}  // namespace tessaframe::core::json
