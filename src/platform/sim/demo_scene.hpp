// The desktop the helper drives on hosts without the real window system: the
// music application "Live" with a set of tracks and plug-in devices (two of
// them sharing the title "2-Keys/Chorus", two plug-in windows already open)
// and one other application, "Notes".
#pragma once

#include <memory>
#include <string>

#include "platform/sim/sim_desktop.hpp"

namespace tessaframe::platform::sim {

// The music application's process in the demo scene.
inline constexpr ax::Pid kDemoLivePid = 4242;

// The demo scene on a real-time clock: plug-in windows open a moment after
// their wrench is pressed. Safe to share between threads; hand it on as an
// ax::Api and keep it as a SimDesktop where its picture is wanted.
std::shared_ptr<SimDesktop> make_demo_scene();

// Builds the demo scene into an empty desktop (tests use a virtual clock).
void populate_demo_scene(SimDesktop& desktop);

// A short text picture of the desktop (applications, windows, devices) for a
// terminal "windows" command.
std::string describe_desktop(const SimDesktop& desktop);

}  // namespace tessaframe::platform::sim
