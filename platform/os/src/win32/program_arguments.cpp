#include "qm_os/program_arguments.h"
#include "qm_os/code_page.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

namespace qm_os {

// The C runtime's argv is ignored: the arguments come from the wide command line.
program_arguments::program_arguments(int, char**) {
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wide) return;
    for (int i = 0; i < argc; ++i) {
        const std::string narrow = to_ansi_code_page(wide[i]);
        strings_.push_back(std::make_unique<char[]>(narrow.size() + 1));
        std::memcpy(strings_.back().get(), narrow.c_str(), narrow.size() + 1);
        pointers_.push_back(strings_.back().get());
    }
    LocalFree(wide);
}

void* program_instance() { return GetModuleHandleW(nullptr); }

}  // namespace qm_os
