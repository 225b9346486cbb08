/*
 * Converts text into the narrow encodings Windows uses: one function targets the ANSI code page
 * and accepts substitute characters, the other targets the file APIs' code page and gives nullopt
 * for text it cannot represent. Each conversion runs twice, first to get the size and then to fill
 * the buffer.
 */
#include "qm_os/code_page.h"

#include <windows.h>

namespace qm_os {

std::string to_ansi_code_page(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back();  // the terminator the count included
    return out;
}

std::optional<std::string> narrow_for_file_apis(const std::string& utf8) {
    if (utf8.empty()) return utf8;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    // Narrow file functions read names as ANSI or OEM depending on a process-wide setting, so the
    // target follows it.
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    BOOL lossy = FALSE;
    // With best-fit mapping off, a look-alike character counts as lossy instead of silently naming
    // a different file.
    const int bytes =
        WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr, &lossy);
    if (bytes <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), n, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace qm_os
