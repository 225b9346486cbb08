// Conversions between the job's wide-string paths and the UTF-8 byte paths of the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qm_logger {

// UTF-8 form of a wide string; empty optional when it holds a value that is no Unicode scalar
// (a lone surrogate, or beyond U+10FFFF), which no file name can carry.
std::optional<std::string> utf8_from_wide(const std::wstring& text);

// Wide form of UTF-8 text; invalid sequences become U+FFFD.
std::wstring wide_from_utf8(const std::string& text);

// The file-system path for a wide path; empty optional when utf8_from_wide fails.
std::optional<std::filesystem::path> path_from_wide(const std::wstring& text);

}  // namespace qm_logger
