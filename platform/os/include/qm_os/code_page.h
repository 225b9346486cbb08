#pragma once
// Narrow text in the code page of the system's narrow file functions: UTF-8 on POSIX, the ANSI
// code page on Windows.
#include <optional>
#include <string>

namespace qm_os {

// A UTF-8 path for a library that opens files by narrow name; no value when a character has
// no exact form in that code page (Windows never gets a best-fit look-alike).
std::optional<std::string> narrow_for_file_apis(const std::string& utf8);

#if defined(_WIN32)
// As WideCharToMultiByte(CP_ACP, 0, ...) converts: unmappable characters become the code
// page's replacement character.
std::string to_ansi_code_page(const wchar_t* text);
#endif

}  // namespace qm_os
