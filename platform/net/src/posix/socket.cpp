// Sockets on POSIX: every socket is non-blocking and each wait is a poll() bounded by the
// caller's deadline.
#include "qm_net/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace qm_net {

namespace {

int fd_of(const socket& s) { return static_cast<int>(s.native_handle()); }

sockaddr_in to_sockaddr(endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

endpoint from_sockaddr(const sockaddr_in& a) { return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

// Turns a deadline into poll()'s timeout: -1 waits without limit, 0 only looks. With 2.4 ms left
// the cast gives 2 and the result is 3. The cap of 1 << 30 ms keeps the value within int; callers
// compare the clock after a timeout and wait again if the deadline is still ahead.
int timeout_ms(deadline until) {
    if (until == no_deadline) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
    // Round up so a wait never ends just before its deadline and spins.
    if (left < 0) return 0;
    return int(std::min<long long>(left + 1, 1 << 30));
}

enum class wait_result { ready, timed_out, failed };

// Waits for one descriptor. The timeout is worked out afresh on each turn, so a signal or an early
// wake-up does not extend the wait past the deadline.
wait_result wait_fd(int fd, short events, deadline until) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, timeout_ms(until));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return wait_result::failed;
        if (r == 0) {
            if (clock::now() < until) continue;  // woke early
            return wait_result::timed_out;
        }
        return wait_result::ready;  // errors and hang-ups show in the call that follows
    }
}

bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }
// These errors mean the connection has ended; callers report them as closed, and other errors as
// failed.
bool peer_gone(int e) { return e == EPIPE || e == ECONNRESET || e == ENOTCONN || e == ECONNABORTED; }

socket::native_handle_type open_socket(int type) {
    // Setting both flags at creation leaves no moment in which another thread's exec could inherit
    // the descriptor. A failure returns -1, which is also invalid_handle.
    return ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

}  // namespace

socket& socket::operator=(socket&& other) noexcept {
    // Without this test a self-assignment would close the socket's own descriptor. release()
    // leaves the source invalid, so only one object closes the handle.
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

socket socket::open_tcp() { return socket(open_socket(SOCK_STREAM)); }
socket socket::open_udp() { return socket(open_socket(SOCK_DGRAM)); }

void socket::close() {
    if (valid()) ::close(fd_of(*this));
    // Resetting the handle makes a second close(), or the destructor after it, do nothing.
    handle_ = invalid_handle;
}

bool socket::bind(endpoint local, bool reuse_address) {
    if (reuse_address) {
        int one = 1;
        ::setsockopt(fd_of(*this), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    // The reuse option has to be set before this bind, because the system consults it when the
    // address is claimed.
    sockaddr_in a = to_sockaddr(local);
    return ::bind(fd_of(*this), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool socket::listen(int backlog) { return ::listen(fd_of(*this), backlog) == 0; }

bool socket::local_endpoint(endpoint* out) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_of(*this), reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
    if (out) *out = from_sockaddr(a);
    return true;
}

socket socket::accept() {
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the
        // flags are given again. With no connection waiting the call returns -1, which becomes an
        // invalid socket.
        int fd = ::accept4(fd_of(*this), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0 && errno == EINTR) continue;
        return socket(fd);
    }
}

io_result socket::connect(endpoint remote, deadline until) {
    sockaddr_in a = to_sockaddr(remote);
    int r;
    do r = ::connect(fd_of(*this), reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (r != 0 && errno == EINTR);
    if (r == 0) return io_result::done;
    // EINPROGRESS is the usual answer on a non-blocking socket: the attempt goes on in the
    // background and is waited for below.
    if (errno != EINPROGRESS)
        return peer_gone(errno) || errno == ECONNREFUSED ? io_result::closed : io_result::failed;
    switch (wait_fd(fd_of(*this), POLLOUT, until)) {
    case wait_result::timed_out: return io_result::timed_out;
    case wait_result::failed: return io_result::failed;
    case wait_result::ready: break;
    }
    // Becoming writable only says that the attempt is over; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_of(*this), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return io_result::failed;
    if (err == 0) return io_result::done;
    return err == ECONNREFUSED || peer_gone(err) ? io_result::closed : io_result::failed;
}

// Sends first and waits only when the system's buffer is full, so bytes can go out even after the
// deadline has passed. On any result but done, part of the data may already be sent and the caller
// is not told how much, so the stream cannot be resumed from a known place.
io_result socket::send_all(const void* data, size_t length, deadline until) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t off = 0;
    while (off < length) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        ssize_t n = ::send(fd_of(*this), p + off, length - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && would_block(errno)) {
            switch (wait_fd(fd_of(*this), POLLOUT, until)) {
            case wait_result::timed_out: return io_result::timed_out;
            case wait_result::failed: return io_result::failed;
            // This continues the while loop, which sends again from off.
            case wait_result::ready: continue;
            }
        }
        return n < 0 && peer_gone(errno) ? io_result::closed : io_result::failed;
    }
    return io_result::done;
}

io_result socket::receive_some(void* data, size_t length, size_t* got, deadline until) {
    *got = 0;
    // Answered here because a recv of zero bytes returns 0, which would be taken for the end of
    // the stream below.
    if (length == 0) return io_result::done;
    for (;;) {
        // Reading comes before waiting, so data that has already arrived is returned even when the
        // deadline has passed.
        ssize_t n = ::recv(fd_of(*this), data, length, 0);
        if (n > 0) {
            *got = size_t(n);
            return io_result::done;
        }
        if (n == 0) return io_result::closed;
        if (errno == EINTR) continue;
        if (!would_block(errno)) return peer_gone(errno) ? io_result::closed : io_result::failed;
        switch (wait_fd(fd_of(*this), POLLIN, until)) {
        case wait_result::timed_out: return io_result::timed_out;
        case wait_result::failed: return io_result::failed;
        // Leaves only the switch; the loop reads again, and waits again if the wake-up brought no
        // data.
        case wait_result::ready: break;
        }
    }
}

// Does not wait: a full send buffer gives false, as any other error does.
bool socket::send_to(endpoint to, const void* data, size_t length) {
    sockaddr_in a = to_sockaddr(to);
    ssize_t n;
    do n = ::sendto(fd_of(*this), data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(length);
}

long socket::receive_from(void* data, size_t capacity, endpoint* from) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ssize_t n;
    do n = ::recvfrom(fd_of(*this), data, capacity, 0, reinterpret_cast<sockaddr*>(&a), &len);
    while (n < 0 && errno == EINTR);
    // An empty datagram returns 0 and fills from, so it differs from -1, which covers both nothing
    // waiting and an error.
    if (n < 0) return -1;
    if (from) *from = from_sockaddr(a);
    return long(n);
}

void socket::shutdown() {
    // The descriptor stays open, so its number cannot be reused while another thread still waits
    // on it. That thread's poll() wakes and its next call sees the end of the connection; close()
    // is still needed.
    if (valid()) ::shutdown(fd_of(*this), SHUT_RDWR);
}

bool socket::set_receive_buffer(int bytes) {
    return ::setsockopt(fd_of(*this), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool socket::set_no_delay(bool on) {
    int v = on ? 1 : 0;
    return ::setsockopt(fd_of(*this), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

// Each sock pointer must be valid for the call. The ready fields are cleared first, so they are 0
// after a timeout or a failure. A count of 0 simply waits for the deadline.
int poll(poll_item* items, size_t count, deadline until) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        short ev = 0;
        if (items[i].want & poll_readable) ev |= POLLIN;
        if (items[i].want & poll_writable) ev |= POLLOUT;
        fds[i] = {fd_of(*items[i].sock), ev, 0};
        items[i].ready = 0;
    }
    for (;;) {
        int r = ::poll(fds.data(), fds.size(), timeout_ms(until));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0 && clock::now() < until) continue;
        for (size_t i = 0; i < count; ++i) {
            // The system reports errors and hang-ups without being asked, so an item that wants
            // only poll_writable can come back as readable.
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) items[i].ready |= poll_readable;
            if (fds[i].revents & POLLOUT) items[i].ready |= poll_writable;
        }
        return r;
    }
}

}  // namespace qm_net
