// Process set-up of every Windows test program: a crash ends the process with a non-zero code
// (under Wine an unhandled exception can otherwise end it with 0 or wait for a debugger), and
// the program works in a directory of its own, where the GUI writes its layout file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "posix_compat.h"
#include "qm_os/environment.h"

char* mkdtemp(char* name_template) {
    const size_t n = std::strlen(name_template);
    if (n < 6 || std::strcmp(name_template + n - 6, "XXXXXX") != 0) return nullptr;
    static std::mt19937 random(static_cast<unsigned>(GetCurrentProcessId() ^ GetTickCount()));
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = n - 6; i < n; ++i) name_template[i] = digits[random() % 36];
        std::error_code ec;
        if (std::filesystem::create_directory(name_template, ec)) return name_template;
    }
    return nullptr;
}

namespace {

LONG WINAPI end_on_crash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "unhandled exception 0x%08lx\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct test_process {
    std::filesystem::path dir;
    test_process() {
        SetUnhandledExceptionFilter(end_on_crash);
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        if (!std::getenv("QMDEV_GUI_PLATFORM")) qm_os::set_environment("QMDEV_GUI_PLATFORM", "headless");
        std::string tmpl = (std::filesystem::temp_directory_path() / "qm_win_test_XXXXXX").string();
        if (mkdtemp(tmpl.data())) {
            std::error_code ec;
            std::filesystem::current_path(tmpl, ec);
            if (!ec) dir = tmpl;
        }
    }
    ~test_process() {
        std::error_code ec;
        if (dir.empty()) return;
        std::filesystem::current_path(dir.parent_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
} g_test_process;

}  // namespace
