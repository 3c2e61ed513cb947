// The layer tests through the native implementation, over the fake frameworks.
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/macos/native/native_api.hpp"
#include "support/ax_backend.hpp"
#include "support/fake_cf/fake_cf.hpp"

namespace tessaframe::platform::testing {

namespace native = macos::native;
namespace fake_cf = tessaframe::testing::fake_cf;

namespace {

// Builds the hooks the native Api uses for what is not a C entry point. Each hook captures the
// desktop by reference, so the desktop must outlive any Api made over it.
native::NativeHost host_over(ax::Api& desktop) {
  // The workspace and the clock are not C entry points: the desktop serves
  // them directly, so its virtual clock still drives every wait.
  return {
      .running_applications =
          [&desktop] {
            auto listed = desktop.workspace_running_applications();
            // With the switch on, the test process itself is listed as one more running
            // application under its real pid. fake_cf answers calls to that pid's elements by
            // waiting out the timeout and failing.
            if (listed && fake_cf::switches().own_process_listed) {
              listed->push_back(ax::WorkspaceApplication{
                  .localized_name = "Tessaframe Helper",
                  .bundle_identifier = "app.tessaframe.helper",
                  .process_identifier = static_cast<ax::Pid>(::getpid()),
                  .activation_policy = 1,
              });
            }
            return listed;
          },
      .now = [&desktop] { return desktop.now(); },
      .sleep_for = [&desktop](ax::Api::Clock::duration d) { desktop.sleep_for(d); },
  };
}

}  // namespace

struct AxBackend::Impl {
  // Guards apis while over runs.
  std::mutex mu;
  // Keeps every Api made, so the reference the second over returns stays valid until the backend
  // is destroyed.
  std::vector<std::shared_ptr<native::NativeApi>> apis;
};

// Starts from empty fake state, so counts and faults from earlier backends do not show up in
// audit.
AxBackend::AxBackend() : impl_(std::make_unique<Impl>()) { fake_cf::reset(); }

AxBackend::~AxBackend() {
  // Unbinds first, so nothing afterwards reaches a desktop that may already be gone, then clears
  // all fake state.
  fake_cf::bind_desktop(nullptr);
  fake_cf::reset();
}

std::shared_ptr<ax::Api> AxBackend::over(const std::shared_ptr<sim::SimDesktop>& desktop) {
  fake_cf::bind_desktop(desktop.get());
  const std::lock_guard lock(impl_->mu);
  auto api = std::make_shared<native::NativeApi>(host_over(*desktop));
  impl_->apis.push_back(api);
  return api;
}

ax::Api& AxBackend::over(sim::SimDesktop& desktop) {
  fake_cf::bind_desktop(&desktop);
  const std::lock_guard lock(impl_->mu);
  impl_->apis.push_back(std::make_shared<native::NativeApi>(host_over(desktop)));
  return *impl_->apis.back();
}

void AxBackend::use(sim::SimDesktop& desktop) { fake_cf::bind_desktop(&desktop); }

// The report lists unreleased objects first, then any imbalance of the constants, then each
// recorded fault on its own line. It is empty only when all three are empty.
std::string AxBackend::audit() const {
  const fake_cf::Audit a = fake_cf::audit();
  std::string out;
  if (a.live_objects != 0) {
    out += std::to_string(a.live_objects) + " reference(s) never released:\n" + a.live_description;
  }
  if (a.constant_balance != 0) {
    out += "boolean constants off balance by " + std::to_string(a.constant_balance) + "\n";
  }
  for (const auto& f : a.faults) out += f + "\n";
  return out;
}

}  // namespace tessaframe::platform::testing
