/*
 * Finds the running executable's full path by doubling a buffer until the name fits; failure gives
 * an empty path.
 */
#include "qm_os/paths.h"

#include <windows.h>

#include <string>

namespace qm_os {

std::filesystem::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A truncated name returns the full buffer size, so only a smaller count proves that the
        // path fitted.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return {};  // longer than any Windows path
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path executable_dir() { return executable_path().parent_path(); }

}  // namespace qm_os
