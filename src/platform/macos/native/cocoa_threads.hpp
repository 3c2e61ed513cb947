// Cocoa's multithreaded mode. Cocoa guards its shared state with locks only
// once it knows the process runs threads of its own, and it learns that from
// the first NSThread; threads made any other way (std::thread, the blocking
// pool) do not tell it. Apple's threading guide asks a process that touches
// Cocoa from such threads (the workspace listing runs on pool workers) to
// start one NSThread first.
#pragma once

namespace tessaframe::platform::macos::native {

// Starts one NSThread that does nothing and ends at once. Call on the main
// thread before any other thread starts; later calls change nothing.
void enter_cocoa_multithreaded_mode();

}  // namespace tessaframe::platform::macos::native
