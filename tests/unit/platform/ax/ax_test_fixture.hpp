// Shared set-up for tests of the Accessibility layer: a simulated desktop on
// the virtual clock, and a tear-down that fails the test when a reference was
// leaked or released twice. The layer is driven through `api()` (or
// `api_over(desk)` for a desktop of a test's own), which is the desktop itself
// or the native implementation over it, depending on the test executable.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ax/discovery.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "support/ax_backend.hpp"

namespace tessaframe::platform::testing {

using sim::NodeId;

inline constexpr ax::Pid kLivePid = 100;
inline constexpr ax::Pid kNotesPid = 200;

// A file of a test's own in the temporary folder, removed with the object;
// it does not exist until written.
class TempFile {
 public:
  explicit TempFile(std::string_view stem) {
    static std::atomic<int> next{0};
    path_ = std::filesystem::temp_directory_path() /
            (std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(next++) +
             ".txt");
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void write(std::string_view text) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class AxTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(desktop_->outstanding_references(), 0u) << desktop_->describe_outstanding();
    EXPECT_THAT(desktop_->reference_faults(), ::testing::IsEmpty());
    EXPECT_EQ(backend_.audit(), "");
  }

  sim::SimDesktop& desktop() { return *desktop_; }
  ax::Api& api() { return *shared_api(); }
  // Follows desktop_ when a test replaces it. Threads of one test may ask for
  // it at once, and the first call creates it.
  std::shared_ptr<ax::Api> shared_api() {
    const std::lock_guard lock(api_mu_);
    if (api_desktop_ != desktop_) {
      api_ = backend_.over(desktop_);
      api_desktop_ = desktop_;
    }
    backend_.use(*desktop_);
    return api_;
  }
  // For a desktop a test makes itself; it must outlive the test's use of the Api.
  ax::Api& api_over(sim::SimDesktop& desk) { return backend_.over(desk); }

  NodeId add_app(const std::string& name, ax::Pid pid, bool active = false) {
    return desktop_->add_application({.name = name,
                                      .bundle_id = "com.example." + std::to_string(pid),
                                      .pid = pid,
                                      .active = active});
  }

  NodeId add_window(ax::Pid pid, std::optional<std::string> title, ax::Point at = {10, 20},
                    ax::Size size = {300, 200}) {
    return desktop_->add_window(pid, {.title = std::move(title), .position = at, .size = size});
  }

  // "Live" (active) with a large main window.
  NodeId add_live_with_main() {
    add_app("Live", kLivePid, true);
    return add_window(kLivePid, "Demo Set", {0, 25}, {1440, 875});
  }

  // The title of an element, for checking which one a lookup returned.
  std::optional<std::string> title_of(const ax::CfOwned& element) {
    return ax::attribute_string(api(), element.get(), ax::attr::kTitle);
  }

  std::chrono::milliseconds elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(desktop_->elapsed());
  }

  std::shared_ptr<sim::SimDesktop> desktop_ =
      std::make_shared<sim::SimDesktop>(sim::ClockMode::Virtual);
  AxBackend backend_;

 private:
  // Kept with its Api so that a replaced desktop outlives the Api over it.
  std::shared_ptr<sim::SimDesktop> api_desktop_;
  std::shared_ptr<ax::Api> api_;
  std::mutex api_mu_;
};

}  // namespace tessaframe::platform::testing
