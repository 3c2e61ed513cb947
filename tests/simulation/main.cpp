// tf_simulate COUNT [--base-seed B]   COUNT schedules from seed B (default: fresh)
// tf_simulate --seed S [--keep I,J]   one schedule's trace (only the steps kept)
// tf_simulate --fixed                 the seeds kept from faults found before
// --brief: one line per failing seed, without reducing it
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "simulation/fixed_seeds.hpp"
#include "simulation/report.hpp"
#include "simulation/runner.hpp"
#include "simulation/schedule.hpp"

namespace {

using namespace tessaframe::simulation;

// Exit code 2 marks bad arguments, apart from 1, which marks failing schedules.
int usage() {
  std::cerr << "usage: tf_simulate [--fixed] [COUNT [--base-seed B]] [--brief] | --seed S [--keep I,J,...]\n";
  return 2;
}

// Accepts only a whole decimal number: empty text yields nullopt, and so does any trailing
// character, as in "12x".
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtoull needs a null-terminated string, which a string_view need not be, hence the copy.
  const std::string copy(text);
  const unsigned long long value = std::strtoull(copy.c_str(), &end, 10);
  // end points at the first character not parsed, so anything but the terminator means the text
  // was not all digits.
  if (*end != '\0') return std::nullopt;
  return value;
}

// Set by main and updated by run_one, then summed in the closing line.
bool brief = false;
std::uint64_t compared = 0, replies_compared = 0;

// Runs one seed; prints its report and returns false when it fails.
bool run_one(std::uint64_t seed) {
  const Schedule schedule = make_schedule(seed);
  // Unlike replay, this call passes false and prints no trace; only a failure is reported.
  const RunResult result = run_schedule(schedule, false);
  if (result.compared) ++compared;
  replies_compared += result.replies_compared;
  if (!result.failure) return true;
  if (brief) {
    std::cout << "seed " << seed << " failed " << result.failure->check << ": "
              << result.failure->detail << "\n";
  } else {
    std::cout << failure_report(schedule, *result.failure) << std::flush;
  }
  return false;
}

int replay(std::uint64_t seed, std::optional<std::string> keep) {
  Schedule schedule = make_schedule(seed);
  if (keep) {
    std::set<std::size_t> kept;
    std::size_t at = 0;
    // `<=` runs one more piece after the last comma. "1,3" gives pieces "1" and "3" and stops with
    // at at 4. An empty list or a trailing comma gives an empty piece, which number rejects, so
    // usage is printed.
    while (at <= keep->size()) {
      // min turns npos into the string's end, so the last piece runs to the end.
      const std::size_t comma = std::min(keep->find(',', at), keep->size());
      const auto index = number(std::string_view(*keep).substr(at, comma - at));
      if (!index) return usage();
      kept.insert(*index);
      at = comma + 1;
    }
    // Steps are kept by index; a repeated index counts once in the set.
    schedule = keep_steps(schedule, kept);
  }
  for (const Step& step : schedule.steps) std::cout << "step " << describe_step(step) << "\n";
  const RunResult result = run_schedule(schedule);
  std::cout << result.trace;
  if (result.failure) {
    std::cout << "seed " << seed << " failed " << result.failure->check << ": "
              << result.failure->detail << "\n";
    return 1;
  }
  std::cout << "seed " << seed << " passed\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::uint64_t> count, base, seed;
  std::optional<std::string> keep;
  bool fixed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that needs a value but comes last falls through to `number(arg)`, which fails, so
    // usage is printed.
    const bool has_value = i + 1 < argc;
    if (arg == "--fixed") {
      fixed = true;
    } else if (arg == "--brief") {
      brief = true;
    } else if (arg == "--seed" && has_value) {
      seed = number(argv[++i]);
      if (!seed) return usage();
    } else if (arg == "--base-seed" && has_value) {
      base = number(argv[++i]);
      if (!base) return usage();
    } else if (arg == "--keep" && has_value) {
      keep = argv[++i];
    } else if (auto n = number(arg)) {
      count = n;
    } else {
      return usage();
    }
  }
  // --seed replays one schedule; --fixed, COUNT and --base-seed are then ignored.
  if (seed) return replay(*seed, keep);

  std::uint64_t failed = 0, ran = 0;
  if (fixed) {
    for (const FixedSeed& row : kFixedSeeds) {
      ++ran;
      if (!run_one(row.seed)) ++failed;
    }
  }
  if (count) {
    if (!base) {
      std::random_device device;
      // Two draws are joined into one 64-bit value, then reduced below 10^12, so the base prints
      // with at most 12 digits.
      base = (std::uint64_t{device()} << 32 | device()) % 1000000000000ULL;
    }
    // Printed and flushed before the run, so the same seeds can be replayed with --base-seed even
    // if the run is cut short.
    std::cout << "base seed " << *base << "\n" << std::flush;
    for (std::uint64_t i = 0; i < *count; ++i) {
      ++ran;
      // Seeds run from base through base + count - 1.
      if (!run_one(*base + i)) ++failed;
    }
  }
  // Checked after the loops, but with neither mode set nothing has run: "--brief" alone prints
  // usage.
  if (!fixed && !count) return usage();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started).count();
  std::cout << ran << " schedules, " << failed << " failed, " << ms << " ms\n"
            << "compared across the two recall strategies: " << replies_compared
            << " recall and preview replies, the final desktops of " << compared << " schedules\n";
  return failed == 0 ? 0 : 1;
}
