// Shared set-up of the benchmark programs that open the player's window.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace korvant::bench {

// The map pane's browser refuses to start as root with its sandbox on, and benchmarks run on test
// machines, often as root: there the browser runs without its sandbox, as in the window tests,
// and the program says so.
inline void AllowMapWithoutSandboxAsRoot() {
    if (::geteuid() != 0 || std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") != nullptr) return;
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    std::fprintf(stderr, "running as root: the map's browser runs without its sandbox\n");
}

} // namespace korvant::bench
