#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "log/log.hpp"
#include "util/text.hpp"

namespace tessaframe::log {

namespace {

constexpr std::uint8_t kNothing = 5;  // above every level: nothing admitted

// Outer nullopt: not a level name. Inner nullopt: "off".
std::optional<std::optional<Level>> parse_level(std::string_view text) {
  const std::string lower = util::ascii_lower(text);
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn") return Level::Warn;
  if (lower == "error") return Level::Error;
  if (lower == "off") return std::optional<Level>{};
  return std::nullopt;
}

bool is_target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '.' || c == '-';
}

bool is_valid_target(std::string_view target) {
  return !target.empty() && std::all_of(target.begin(), target.end(), is_target_char);
}

// A directive's target covers a module and everything below it, but not a
// module whose name merely starts with the same letters ("ipc" vs "ipcx").
bool covers(std::string_view directive_target, std::string_view target) {
  if (directive_target.empty()) return true;
  if (!target.starts_with(directive_target)) return false;
  const std::string_view rest = target.substr(directive_target.size());
  return rest.empty() || rest.starts_with("::");
}

// The process-wide filter. Null until install()/set_filter(); readers then
// fall back to the default. Filters are never freed (see retire()), so a
// reader needs no reference count, only this one load.
std::atomic<const Filter*> g_filter{nullptr};

const Filter& default_instance() {
  static const Filter* const instance = new Filter(Filter::default_filter());
  return *instance;
}

// Keeps every installed filter reachable for the rest of the process: a
// thread may still be reading the previous one while it is replaced.
void publish(Filter filter) {
  static std::mutex* const mutex = new std::mutex;
  static auto* const kept = new std::vector<std::unique_ptr<const Filter>>;
  std::lock_guard lock(*mutex);
  kept->push_back(std::make_unique<const Filter>(std::move(filter)));
  g_filter.store(kept->back().get(), std::memory_order_release);
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = util::trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;

    Directive directive;
    const std::size_t equals = item.find('=');
    std::string_view level_text = item;
    if (equals != std::string_view::npos) {
      const std::string_view target = util::trim(item.substr(0, equals));
      level_text = util::trim(item.substr(equals + 1));
      if (!is_valid_target(target)) return std::nullopt;
      directive.target = std::string(target);
    }
    const auto level = parse_level(level_text);
    if (!level) return std::nullopt;
    directive.level = *level;

    const auto same =
        std::find_if(filter.directives_.begin(), filter.directives_.end(),
                     [&](const Directive& d) { return d.target == directive.target; });
    if (same != filter.directives_.end()) {
      same->level = directive.level;
    } else {
      filter.directives_.push_back(std::move(directive));
    }
  }
  if (filter.directives_.empty()) return std::nullopt;

  filter.most_verbose_ = kNothing;
  for (const Directive& d : filter.directives_) {
    if (d.level) {
      filter.most_verbose_ = std::min(filter.most_verbose_, static_cast<std::uint8_t>(*d.level));
    }
  }
  return filter;
}

Filter Filter::default_filter() {
  // The default text is a constant of ours; it always parses.
  return *parse(kDefaultFilterText);
}

bool Filter::enabled(Level level, std::string_view target) const {
  if (static_cast<std::uint8_t>(level) < most_verbose_) return false;
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (covers(d.target, target) && (best == nullptr || d.target.size() > best->target.size())) {
      best = &d;
    }
  }
  return best != nullptr && best->level && level >= *best->level;
}

void install(std::optional<std::string_view> override_text) {
  try {
    std::optional<Filter> chosen;
    if (override_text) chosen = Filter::parse(*override_text);
    publish(chosen ? std::move(*chosen) : Filter::default_filter());
  } catch (...) {
    // Out of memory at start-up: the filter in place (the default) stays.
  }
}

void set_filter(Filter filter) {
  try {
    publish(std::move(filter));
  } catch (...) {
  }
}

bool enabled(Level level, std::string_view target) {
  const Filter* filter = g_filter.load(std::memory_order_acquire);
  if (filter == nullptr) {
    try {
      filter = &default_instance();
    } catch (...) {
      // No memory for the default yet: admit what it admits everywhere.
      return level >= Level::Info;
    }
  }
  return filter->enabled(level, target);
}

}  // namespace tessaframe::log
