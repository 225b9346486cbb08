#pragma once
// The BLF file on disk: created empty, written in order from several buffers at once, its
// header rewritten in place at the end. POSIX and Windows implementations.
#include <cstddef>
#include <cstdint>

namespace framelog_detail {

struct byte_range {
    const void* data;
    size_t size;
};

class output_file {
public:
    output_file() = default;
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Creates or truncates `path` (a narrow path: UTF-8 on POSIX, the ANSI code page on Windows).
    bool create(const char* path);
    // Appends every range in order; false on any failure (for example a full disk).
    bool append(const byte_range* parts, int count);
    // Cuts the file to its first `size` bytes (appends then continue from there).
    bool truncate(uint64_t size);
    // Overwrites bytes at `offset` without moving the end.
    bool write_at(uint64_t offset, const void* data, size_t size);
    // Closes the file; false when the last writes could not be completed.
    bool close();
    // Closes and deletes the file created by create().
    void discard(const char* path);

    uint64_t size() const { return size_; }

private:
    intptr_t handle_ = -1;
    uint64_t size_ = 0;
};

}  // namespace framelog_detail
