// The helper's structured logging facility.
//
// An event has a level, a target (the emitting module's path, such as
// "ipc::server"), a lower-case message and named fields. One process-wide
// filter sits in front of two writers: standard error and the in-memory log
// buffer. Each event is one JSON line:
//   {"timestamp":"...Z","level":"INFO","fields":{"message":"...",...},"target":"...",
//    "span":{...},"spans":[...]}
// Use TF_LOG so that a filtered-out event costs one check and no formatting.
// Thread-safe: any thread may log at any time, also before install().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tessaframe::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// One named value. Holds views: the field must not outlive the expression
// that logs it (TF_LOG builds and consumes fields in one full expression).
struct Field {
  enum class Kind : std::uint8_t { Text, Signed, Unsigned, Float, Bool };

  Field(std::string_view name, std::string_view value) : name(name), kind(Kind::Text), text(value) {}
  Field(std::string_view name, const char* value) : Field(name, std::string_view(value)) {}
  Field(std::string_view name, const std::string& value) : Field(name, std::string_view(value)) {}
  Field(std::string_view name, bool value) : name(name), kind(Kind::Bool), boolean(value) {}
  Field(std::string_view name, double value) : name(name), kind(Kind::Float), floating(value) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Field(std::string_view name, T value) : name(name) {
    if constexpr (std::is_signed_v<T>) {
      kind = Kind::Signed;
      signed_value = value;
    } else {
      kind = Kind::Unsigned;
      unsigned_value = value;
    }
  }

  std::string_view name;
  Kind kind{Kind::Text};
  std::string_view text;
  std::int64_t signed_value{0};
  std::uint64_t unsigned_value{0};
  double floating{0.0};
  bool boolean{false};
};

// A span: a named context with fields of its own (the HTTP request span).
// Created enabled only when the filter admits its level and target; a
// disabled span costs nothing and adds nothing to events. Events emitted
// "inside" it (TF_LOG_IN) carry "span" (this span's fields plus "name") and
// "spans" (the list, outermost first). Copyable; safe to pass across threads.
class Span {
 public:
  Span() = default;
  Span(Level level, std::string_view target, std::string_view name,
       std::initializer_list<Field> fields = {});
  bool enabled() const { return !rendered_.empty(); }
  // The span's JSON object text, e.g. {"method":"GET","name":"request"}; empty when disabled.
  const std::string& rendered() const { return rendered_; }

 private:
  std::string rendered_;
};

// The filter: comma-separated directives, each a bare level ("info") or
// "target=level" ("ipc::server=debug"); levels trace, debug, info, warn,
// error, off (any case). The most specific matching target prefix wins
// (a target matches a directive when it equals it or starts with it followed
// by "::").
//
// parse() returns nothing for text without any directive or with one invalid
// directive (unknown level, bare word, empty target or level, several "=",
// a target character outside [A-Za-z0-9_:.-]); empty items between commas are
// skipped. A later directive for the same target replaces an earlier one. A
// target no directive matches is disabled. enabled() neither allocates nor
// formats. Immutable after parse(), so any number of threads may read it.
class Filter {
 public:
  static std::optional<Filter> parse(std::string_view text);
  static Filter default_filter();
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    std::optional<Level> level;  // nullopt: off
  };
  std::vector<Directive> directives_;
  // The most verbose level any directive admits (5 when none does), so that
  // most filtered-out events are rejected without looking at the target.
  std::uint8_t most_verbose_ = 5;
};

// The filter used until install() runs and whenever the override is unusable.
inline constexpr std::string_view kDefaultFilterText = "info,ipc::trace=info";

// The target of the HTTP request-tracing events, named in the default filter.
inline constexpr std::string_view kRequestTraceTarget = "ipc::trace";
inline constexpr std::string_view kFilterEnvVar = "VELLORAN_LOG";

// Installs the process-wide filter: `override_text` when it parses, the
// default otherwise (an unparsable override is ignored silently). Until
// install() runs, the default filter applies. Replaced filters are kept alive
// for the life of the process, so a concurrent enabled() never sees freed
// memory; install once (set_filter repeatedly only in tests).
void install(std::optional<std::string_view> override_text);

// Replaces the filter (tests only).
void set_filter(Filter filter);

// The cheap check in front of every event.
bool enabled(Level level, std::string_view target);

// A second destination of every line beside standard error (the in-memory
// buffer, registered by main). Gets the line with its newline; may be called
// from several threads at once and must not throw.
using LineWriter = void (*)(std::string_view line);

// Registers `writer` for every later event. Up to kMaxLineWriters; returns
// false when they are taken. Safe at any time, from any thread.
inline constexpr std::size_t kMaxLineWriters = 4;
bool add_line_writer(LineWriter writer);

// Formats one event and hands the line to standard error and every
// registered writer. Callers normally go
// through TF_LOG, which checks enabled() first. Never throws: an event that
// cannot be formatted (out of memory) is dropped. A write error on standard
// error is ignored; the registered writers still receive the line.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields, const Span* span = nullptr);

// Formats one event line without the trailing newline (tests).
std::string format_line(std::string_view timestamp, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields,
                        const Span* span = nullptr);

// When set, the standard-error writer appends each line (without its newline)
// to `capture` instead of writing it; nullptr restores standard error. The
// vector must outlive the capture; read it only while no thread logs (tests).
void capture_stderr_for_testing(std::vector<std::string>* capture);

}  // namespace tessaframe::log

#define TF_LOG(level, target, message, ...)                                              \
  do {                                                                                   \
    if (::tessaframe::log::enabled((level), (target)))                                   \
      ::tessaframe::log::emit((level), (target), (message), {__VA_ARGS__});              \
  } while (0)

#define TF_LOG_IN(span, level, target, message, ...)                                     \
  do {                                                                                   \
    if (::tessaframe::log::enabled((level), (target)))                                   \
      ::tessaframe::log::emit((level), (target), (message), {__VA_ARGS__}, &(span));     \
  } while (0)
