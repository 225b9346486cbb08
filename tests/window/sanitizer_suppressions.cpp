// Sanitizer support for test programs that open real windows. The system libraries behind
// the SDL window (D-Bus, X11, Mesa's software rasteriser with its worker threads) leak a little
// and race inside themselves; none of it is ours to fix. Without sanitizers nothing here runs.
#include <dlfcn.h>

extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libSDL2\n"
           "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libLLVM\n";
}

__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    // Not called_from_lib: the runtime aborts when such a library is unloaded.
    return "race:swrast_dri.so\n"
           "mutex:swrast_dri.so\n";
}

}  // extern "C"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
namespace {
// The leak report runs at exit, after a window's shut-down has unloaded Mesa's driver; its
// allocations would then have no library name to match. Pinning the driver keeps the name.
[[maybe_unused]] const bool pinned_gl_driver = [] {
    const char* paths[] = {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"};
    for (const char* p : paths)
        if (dlopen(p, RTLD_LAZY | RTLD_NODELETE)) return true;
    return false;
}();
}  // namespace
#endif
