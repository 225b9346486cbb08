// Linked into a test program, puts the process into a fresh working directory of its own for
// its whole run. The GUI keeps its layout file, and with it the chosen language, in the working
// directory: ctest runs the tests of one program side by side, and a file left by an earlier
// run or a neighbour would change how the next GUI starts.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct private_working_directory {
    std::filesystem::path path;
    private_working_directory() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qm_test_cwd_XXXXXX").string();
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
