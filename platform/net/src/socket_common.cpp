// The parts of the socket layer that need no system call of their own, shared by both systems.
#include "qm_net/socket.h"

namespace qm_net {

io_result socket::receive_exact(void* data, size_t length, deadline until) {
    auto* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        size_t got = 0;
        io_result r = receive_some(p, length, &got, until);
        if (r != io_result::done) return r;
        p += got;
        length -= got;
    }
    return io_result::done;
}

bool wait_readable(const socket& s, deadline until) {
    poll_item item{&s, poll_readable};
    return poll(&item, 1, until) > 0;
}

}  // namespace qm_net
