// The simulated desktop's clock: virtual in tests (sleeping advances time at
// once, so a 10-second wait costs nothing) or real at run time. Not
// synchronised: the desktop's one mutex guards every call except the real
// sleep itself, which happens outside it.
#pragma once

#include <chrono>

namespace tessaframe::platform::sim {

enum class ClockMode { Virtual, Real };

class SimClock {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SimClock(ClockMode mode) : mode_(mode), start_(Clock::now()) {}

  ClockMode mode() const { return mode_; }
  Clock::time_point now() const {
    return mode_ == ClockMode::Real ? Clock::now() : start_ + virtual_elapsed_;
  }
  Clock::duration elapsed() const { return now() - start_; }
  // Virtual time moves on by `d`; a real clock moves by itself.
  void advance(Clock::duration d) {
    if (mode_ == ClockMode::Virtual && d > Clock::duration::zero()) virtual_elapsed_ += d;
  }

 private:
  const ClockMode mode_;
  const Clock::time_point start_;
  Clock::duration virtual_elapsed_{};
};

}  // namespace tessaframe::platform::sim
