// Process set-up shared by the host's test programs.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Host tests run on the headless window layer unless a test chooses otherwise.
const int k_platform = setenv("QMDEV_GUI_PLATFORM", "headless", 0);

// The GUI writes its layout file into the working directory; tests run in parallel, so each
// process works in a directory of its own.
struct private_working_directory {
    std::filesystem::path path;
    private_working_directory() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qm_host_test_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        std::error_code ec;
        std::filesystem::current_path(tmpl, ec);
        if (!ec) path = tmpl;
    }
    ~private_working_directory() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
} g_cwd;

}  // namespace

// Sanitizer builds: SDL, D-Bus and Mesa keep some allocations until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libdbus-1\nleak:libX11\nleak:libGLX_mesa\nleak:swrast_dri\n"
           "leak:libLLVM\nleak:libgallium\n";
}
