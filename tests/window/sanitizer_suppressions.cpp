// Reports from inside system libraries the SDL window loads (D-Bus, X11, Mesa's software
// rasteriser with its own worker threads), which are not ours to fix. The sanitizer runtimes
// read these when the tests are built with them; otherwise nothing calls them.
extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libSDL2\n"
           "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libLLVM\n";
}

__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions()
{
    // Not called_from_lib: the runtime aborts when such a library is unloaded, which a full
    // video shut-down does.
    return "race:swrast_dri.so\n"
           "mutex:swrast_dri.so\n";
}

}  // extern "C"
