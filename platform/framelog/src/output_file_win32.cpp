/*
 * Writes a file front to back through a Win32 handle kept as an integer, with -1 for none. Appends
 * and positioned writes share write_whole, which loops until the data is out; appends rely on the
 * file pointer standing at the end, so truncate and write_at both leave it there.
 */
#include "output_file.h"

#include <windows.h>

#include <algorithm>
#include <limits>

namespace framelog_detail {
namespace {

HANDLE native(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool write_whole(HANDLE file, const void* data, size_t size, OVERLAPPED* at) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit length, so larger data goes out in several chunks.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, std::numeric_limits<DWORD>::max()));
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, at) || written == 0) return false;
        p += written;
        size -= written;
        if (at) {
            // The offset is joined to 64 bits so a carry reaches the high half: 0xFFFFFFF0 plus
            // 0x20 written gives Offset 0x10 and OffsetHigh 1.
            const uint64_t next = (static_cast<uint64_t>(at->OffsetHigh) << 32 | at->Offset) + written;
            at->Offset = static_cast<DWORD>(next);
            at->OffsetHigh = static_cast<DWORD>(next >> 32);
        }
    }
    return true;
}

}  // namespace

output_file::~output_file() { close(); }

bool output_file::create(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
    size_ = 0;
    return handle_ != -1;
}

bool output_file::append(const byte_range* parts, int count) {
    for (int i = 0; i < count; ++i) {
        if (!write_whole(native(handle_), parts[i].data, parts[i].size, nullptr)) return false;
        // Counted once the part is written whole: after a failure the file may hold bytes beyond
        // size_.
        size_ += parts[i].size;
    }
    return true;
}

bool output_file::truncate(uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(native(handle_), at, nullptr, FILE_BEGIN) || !SetEndOfFile(native(handle_)))
        return false;
    size_ = size;
    return true;
}

bool output_file::write_at(uint64_t offset, const void* data, size_t size) {
    // A positioned write moves the file pointer; put it back at the end afterwards.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const bool ok = write_whole(native(handle_), data, size, &at);
    LARGE_INTEGER zero{};
    SetFilePointerEx(native(handle_), zero, nullptr, FILE_END);
    return ok;
}

bool output_file::close() {
    if (handle_ == -1) return true;
    const bool ok = CloseHandle(native(handle_)) != 0;
    handle_ = -1;
    return ok;
}

void output_file::discard(const char* path) {
    // The handle was opened without delete sharing, so the file cannot be deleted until it is
    // closed.
    close();
    DeleteFileA(path);
}

}  // namespace framelog_detail
