// The layer tests on the simulated desktop directly.
#include "support/ax_backend.hpp"

namespace tessaframe::platform::testing {

struct AxBackend::Impl {};

AxBackend::AxBackend() = default;
AxBackend::~AxBackend() = default;

std::shared_ptr<ax::Api> AxBackend::over(const std::shared_ptr<sim::SimDesktop>& desktop) {
  return desktop;
}

ax::Api& AxBackend::over(sim::SimDesktop& desktop) { return desktop; }

void AxBackend::use(sim::SimDesktop&) {}

std::string AxBackend::audit() const { return {}; }

}  // namespace tessaframe::platform::testing
