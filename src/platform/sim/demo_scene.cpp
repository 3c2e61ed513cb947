/*
 * Fills a simulated desktop with a fixed scene: the Live application with one main window, a
 * device chain of five plug-in devices and the first device's wrench focused, plus a Notes
 * application with one window. make_demo_scene wraps it in a desktop on a real clock.
 */
#include "platform/sim/demo_scene.hpp"

#include "platform/sim/sim_desktop.hpp"

namespace tessaframe::platform::sim {

namespace {

constexpr ax::Pid kLivePid = kDemoLivePid;
constexpr ax::Pid kNotesPid = 5151;

}  // namespace

void populate_demo_scene(SimDesktop& desktop) {
  desktop.add_application({.name = "Live",
                           .bundle_id = "com.example.live",
                           .pid = kLivePid,
                           .activation_policy = 0,
                           .active = true});
  // Placed at y 25, leaving the top 25 points of the desktop uncovered.
  const NodeId main = desktop.add_window(
      kLivePid, {.title = "Demo Set", .position = {0, 25}, .size = {1440, 875}, .main = true});
  const NodeId chain = desktop.add_device_chain(main);

  struct Plugin {
    const char* title;
    bool open;
    ax::Point at;
    ax::Size size;
  };
  // Two devices share "2-Keys/Chorus": the helper must tell their windows apart.
  const Plugin plugins[] = {
      {"1-Audio/Reverb", true, {120, 140}, {520, 340}},
      {"1-Audio/Delay", false, {160, 180}, {460, 300}},
      {"2-Keys/Chorus", true, {700, 160}, {480, 300}},
      {"2-Keys/Chorus", false, {740, 200}, {480, 300}},
      {"3-Bass/Compressor", false, {300, 260}, {560, 380}},
  };
  DeviceId first = 0;
  // have_first records whether an id was taken, so the first device is chosen without relying on
  // any DeviceId value being free as a marker.
  bool have_first = false;
  for (const Plugin& p : plugins) {
    const DeviceId id = desktop.add_plugin_device(
        chain,
        {.window_title = p.title, .open = p.open, .window_position = p.at, .window_size = p.size});
    if (!have_first) {
      first = id;
      have_first = true;
    }
  }
  desktop.set_focused_element(kLivePid, desktop.wrench_of(first));

  // Notes keeps the record's defaults for its activation policy and active flag.
  desktop.add_application({.name = "Notes", .bundle_id = "com.example.notes", .pid = kNotesPid});
  desktop.add_window(kNotesPid,
                     {.title = "Shopping list", .position = {200, 120}, .size = {500, 400}});
}

std::shared_ptr<SimDesktop> make_demo_scene() {
  auto desktop = std::make_shared<SimDesktop>(ClockMode::Real);
  populate_demo_scene(*desktop);
  return desktop;
}

std::string describe_desktop(const SimDesktop& desktop) { return desktop.describe(); }

}  // namespace tessaframe::platform::sim
