// Process set-up shared by the host's test programs.
#include <cstdlib>

#include "qm_os/environment.h"

namespace {

// Host tests run on the headless window layer unless a test chooses otherwise.
const bool k_platform = [] {
    if (!std::getenv("QMDEV_GUI_PLATFORM")) qm_os::set_environment("QMDEV_GUI_PLATFORM", "headless");
    return true;
}();

}  // namespace

// Sanitizer builds: SDL, D-Bus and Mesa keep some allocations until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libdbus-1\nleak:libX11\nleak:libGLX_mesa\nleak:swrast_dri\n"
           "leak:libLLVM\nleak:libgallium\n";
}

// Mesa's software rasteriser is not instrumented: its worker threads look like races.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\nmutex:swrast_dri.so\n";
}
