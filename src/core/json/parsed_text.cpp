/*
 * Parses one text into per-thread buffers: the padded copy that simdjson needs, a DOM parser that
 * validates the whole text, and an on-demand parser for positioned walks. The busy flag holds the
 * thread's buffers from construction to destruction, so a nested ParsedText allocates its own
 * buffers.
 */
#include "core/json/parsed_text.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace tessaframe::core::json {

namespace {

ParseBuffers& thread_buffers() {
  thread_local ParseBuffers buffers;
  return buffers;
}

}  // namespace

ParsedText::ParsedText(std::string_view text) : text_(text) {
  ParseBuffers& shared = thread_buffers();
  if (shared.busy) {
    own_ = std::make_unique<ParseBuffers>();
    buffers_ = own_.get();
  } else {
    buffers_ = &shared;
  }
  buffers_->busy = true;
  try {
    const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
    // Capacity is reset before the allocation, so a failed allocation leaves zero capacity instead
    // of a stale size.
    if (buffers_->padded_capacity < needed) {
      buffers_->padded.reset();
      buffers_->padded_capacity = 0;
      buffers_->padded = std::make_unique_for_overwrite<char[]>(needed);
      buffers_->padded_capacity = needed;
    }
    // Allocates only while the parser's depth differs from kMaxDepth, normally once per set of
    // buffers.
    if (buffers_->dom.max_depth() != kMaxDepth &&
        buffers_->dom.allocate(std::max<std::size_t>(text.size(), 1), kMaxDepth) !=
            simdjson::SUCCESS) {
      throw std::bad_alloc();
    }
    if (!text.empty()) std::memcpy(buffers_->padded.get(), text.data(), text.size());
    // Zeroes the padding bytes so that simdjson's reads past the end of the text see fixed bytes.
    std::memset(buffers_->padded.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    if (!buffers_->dom.parse(buffers_->padded.get(), text.size(), false).get(dom_root_)) {
      dom_ok_ = true;
      return;
    }
    // The DOM parser refuses some valid JSON (integers beyond 64 bits), so
    // the scanner decides; it also says what is wrong and where.
    syntax_fault_ = find_syntax_fault(text);
  } catch (...) {
    // The busy flag is released here because a throwing constructor never runs the destructor.
    buffers_->busy = false;
    throw;
  }
}

ParsedText::~ParsedText() {
  if (text_.size() > kRetainedTextSize) {
    buffers_->dom = simdjson::dom::parser{};
    buffers_->on_demand = simdjson::ondemand::parser{};
    buffers_->padded.reset();
    buffers_->padded_capacity = 0;
  }
  buffers_->busy = false;
}

bool ParsedText::start_on_demand(simdjson::ondemand::value& root) {
  const simdjson::padded_string_view view(buffers_->padded.get(), text_.size(),
                                          buffers_->padded_capacity);
  if (buffers_->on_demand.iterate(view).get(document_)) return false;
  return !document_.get_value().get(root);
}

}  // namespace tessaframe::core::json
