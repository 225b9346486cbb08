/*
 * Writes a file front to back through a POSIX descriptor, keeping in size_ how far the appended
 * data reaches. Appends use the descriptor's own position; write_at patches earlier bytes with
 * pwrite, which leaves that position alone, so the two can be mixed. create must succeed before
 * anything is written.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace framelog_detail {

output_file::~output_file() { close(); }

bool output_file::create(const char* path) {
    handle_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    size_ = 0;
    return handle_ >= 0;
}

bool output_file::append(const byte_range* parts, int count) {
    iovec rest[4];
    const size_t total = static_cast<size_t>(std::min(count, 4));
    for (size_t i = 0; i < total; ++i) rest[i] = {const_cast<void*>(parts[i].data), parts[i].size};
    size_t first = 0;
    while (first < total) {
        ssize_t n = ::writev(static_cast<int>(handle_), rest + first, static_cast<int>(total - first));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        size_ += static_cast<uint64_t>(n);
        size_t left = static_cast<size_t>(n);
        // Steps over the parts a short write finished. With parts of 10 and 20 bytes and 15
        // written, the first is passed, left is 5, and the second resumes at byte 5 with 15 to go.
        while (first < total && left >= rest[first].iov_len) {
            left -= rest[first].iov_len;
            ++first;
        }
        if (left > 0) {
            rest[first].iov_base = static_cast<uint8_t*>(rest[first].iov_base) + left;
            rest[first].iov_len -= left;
        }
    }
    return true;
}

bool output_file::truncate(uint64_t size) {
    // ftruncate does not move the file position; without the seek the next append would leave a
    // gap of zeros after a cut.
    if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0 ||
        ::lseek(static_cast<int>(handle_), static_cast<off_t>(size), SEEK_SET) < 0)
        return false;
    size_ = size;
    return true;
}

bool output_file::write_at(uint64_t offset, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n =
            ::pwrite(static_cast<int>(handle_), p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool output_file::close() {
    if (handle_ < 0) return true;
    const bool ok = ::close(static_cast<int>(handle_)) == 0;
    handle_ = -1;
    return ok;
}

void output_file::discard(const char* path) {
    close();
    ::unlink(path);
}

}  // namespace framelog_detail
