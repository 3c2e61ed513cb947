// Which desktop the product is built for: TF_MACOS is 1 on Apple platforms
// and 0 elsewhere. `scripts/dev check-macos` defines TF_CHECK_MACOS_BRANCHES
// to compile the macOS branches off the Mac, against our own declarations of
// the frameworks (frameworks.hpp and objc_runtime.hpp pick those wherever
// the real headers are missing). Use it where a file picks a whole branch;
// real-header selection stays on __APPLE__.
#pragma once

#if defined(__APPLE__) || defined(TF_CHECK_MACOS_BRANCHES)
#define TF_MACOS 1
#else
#define TF_MACOS 0
#endif
