// scripts/dev mac-check: prints what the helper sees of a running Live, for a
// maintainer's first run on a Mac (see window_outline.hpp). Off the Mac, and
// with VELLORAN_SIMULATED_DESKTOP, it reads the simulated demo scene.
#include <cstdio>
#include <exception>
#include <string_view>

#include "platform/ax/window_outline.hpp"
#include "platform/window_system.hpp"

int main(int argc, char** argv) {
  try {
    const auto system = tessaframe::platform::make_window_system();
    std::fputs(tessaframe::platform::ax::mac_check_report(*system.api, system.displays.get()).c_str(),
               stdout);
    // --outline: the outline the debug bundle carries, as JSON.
    if (argc > 1 && std::string_view(argv[1]) == "--outline") {
      std::fputs((tessaframe::platform::ax::live_window_outline(*system.api).dump(2) + "\n").c_str(),
                 stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mac-check: %s\n", e.what());
    return 1;
  }
}
