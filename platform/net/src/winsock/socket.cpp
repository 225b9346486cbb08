// Sockets on Winsock 2: every socket is non-blocking and each wait is bounded by the caller's
// deadline. Winsock starts on first use. A shutdown() from another thread is not seen by
// every wait, so waits run in short slices and end once their socket was shut down.
#include "qm_net/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace qm_net {

namespace {

// The longest a wait sleeps before it looks again for a shutdown() from another thread; a larger
// value delays that wake-up, a smaller one costs more turns.
constexpr int k_slice_ms = 50;

void start_winsock() {
    static std::once_flag once;
    // Threads that open their first sockets together wait here until one of them has finished the
    // startup.
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET sock_of(const socket& s) { return static_cast<SOCKET>(s.native_handle()); }

// Guards g_shut, which the thread calling shutdown() writes while waiting threads read it.
std::mutex g_shut_mutex;
std::unordered_set<SOCKET> g_shut;  // shut down and not yet closed

bool was_shut_down(SOCKET s) {
    std::lock_guard lock(g_shut_mutex);
    return g_shut.count(s) != 0;
}

sockaddr_in to_sockaddr(endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

endpoint from_sockaddr(const sockaddr_in& a) { return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

// The next slice of a wait: at most k_slice_ms, rounded up so it never ends just before the
// deadline; 0 once the deadline has passed.
int slice_ms(deadline until) {
    // Even a wait without a deadline is sliced, or it could miss a shutdown.
    if (until == no_deadline) return k_slice_ms;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
    if (left < 0) return 0;
    // With 2.4 ms left the slice is 3 ms; with 500 ms left it is 50.
    return int(std::min<long long>(left + 1, k_slice_ms));
}

enum class wait_result { ready, timed_out, failed };

wait_result wait_socket(SOCKET s, short events, deadline until) {
    for (;;) {
        WSAPOLLFD p{s, events, 0};
        const int r = WSAPoll(&p, 1, slice_ms(until));
        if (r < 0) return wait_result::failed;
        // A shut down socket counts as ready, so the caller leaves the wait and finds the reason
        // in its next call. This comes before the deadline check, so readiness in the last slice
        // is not reported as a timeout.
        if (r > 0 || was_shut_down(s)) return wait_result::ready;  // errors show in the next call
        if (clock::now() >= until) return wait_result::timed_out;
    }
}

bool would_block(int e) { return e == WSAEWOULDBLOCK; }
bool peer_gone(int e) {
    // WSAESHUTDOWN follows from this side's own shutdown(), so a local shutdown also reads as
    // closed.
    return e == WSAECONNRESET || e == WSAENOTCONN || e == WSAECONNABORTED || e == WSAESHUTDOWN ||
           e == WSAENETRESET;
}

socket::native_handle_type open_socket(int type, int protocol) {
    start_winsock();
    SOCKET s = WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    // Failure is mapped to -1, the value valid() tests for.
    if (s == INVALID_SOCKET) return -1;
    u_long non_blocking = 1;
    // The waits depend on this mode: in blocking mode a recv or send could sleep past the
    // deadline.
    ioctlsocket(s, FIONBIO, &non_blocking);
    return static_cast<socket::native_handle_type>(s);
}

}  // namespace

socket& socket::operator=(socket&& other) noexcept {
    // Without this test a self-assignment would close the socket's own handle.
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

socket socket::open_tcp() { return socket(open_socket(SOCK_STREAM, IPPROTO_TCP)); }
socket socket::open_udp() { return socket(open_socket(SOCK_DGRAM, IPPROTO_UDP)); }

void socket::close() {
    if (valid()) {
        {
            std::lock_guard lock(g_shut_mutex);
            // The mark goes before the handle is closed. Once closed, the system may give the same
            // value to a new socket, which would then look shut down, or lose a mark of its own if
            // the erase came later.
            g_shut.erase(sock_of(*this));
        }
        ::closesocket(sock_of(*this));
    }
    handle_ = invalid_handle;
}

bool socket::bind(endpoint local, bool reuse_address) {
    // Winsock's SO_REUSEADDR lets a second socket take a port in use; exclusive use is what
    // POSIX's default gives, and a listening port is free again at once on Windows anyway.
    BOOL on = TRUE;
    ::setsockopt(sock_of(*this), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    (void)reuse_address;
    sockaddr_in a = to_sockaddr(local);
    return ::bind(sock_of(*this), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool socket::listen(int backlog) { return ::listen(sock_of(*this), backlog) == 0; }

bool socket::local_endpoint(endpoint* out) const {
    sockaddr_in a{};
    int len = sizeof a;
    if (::getsockname(sock_of(*this), reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
    if (out) *out = from_sockaddr(a);
    return true;
}

socket socket::accept() {
    SOCKET s = ::accept(sock_of(*this), nullptr, nullptr);
    // No connection waiting and a real error look the same to the caller: an invalid socket.
    if (s == INVALID_SOCKET) return socket();
    // An accepted socket inherits non-blocking mode; not its handle inheritance.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    return socket(static_cast<native_handle_type>(s));
}

io_result socket::connect(endpoint remote, deadline until) {
    sockaddr_in a = to_sockaddr(remote);
    if (::connect(sock_of(*this), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return io_result::done;
    const int e = WSAGetLastError();
    // WSAEWOULDBLOCK is the usual answer on a non-blocking socket and means the attempt is under
    // way.
    if (e != WSAEWOULDBLOCK && e != WSAEINPROGRESS)
        return peer_gone(e) || e == WSAECONNREFUSED ? io_result::closed : io_result::failed;
    // A refused connection shows in the exception set, which WSAPoll does not report reliably.
    const SOCKET s = sock_of(*this);
    for (;;) {
        fd_set writable, failed;
        // select overwrites both sets with its result, so they are filled again for each slice.
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        const int ms = slice_ms(until);
        // A slice of 50 ms becomes 0 seconds and 50000 microseconds.
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        // Winsock ignores the first argument, so 0 will do.
        const int r = ::select(0, nullptr, &writable, &failed, &tv);
        if (r < 0) return io_result::failed;
        if (r > 0) break;
        if (was_shut_down(s)) return io_result::closed;
        if (clock::now() >= until) return io_result::timed_out;
    }
    // Either set may have ended the loop; SO_ERROR tells a finished connection from a refused one.
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        return io_result::failed;
    if (err == 0) return io_result::done;
    return err == WSAECONNREFUSED || peer_gone(err) ? io_result::closed : io_result::failed;
}

io_result socket::send_all(const void* data, size_t length, deadline until) {
    const auto* p = static_cast<const char*>(data);
    size_t off = 0;
    while (off < length) {
        // Winsock takes the length as an int, so a larger buffer goes out in pieces of at most 1
        // << 30 bytes.
        const int chunk = static_cast<int>(std::min<size_t>(length - off, 1 << 30));
        const int n = ::send(sock_of(*this), p + off, chunk, 0);
        if (n > 0) {
            off += size_t(n);
            continue;
        }
        // Read straight after the send, before another Winsock call can replace it.
        const int e = WSAGetLastError();
        if (n < 0 && would_block(e)) {
            // wait_socket reports a shut down socket as ready at once, so without this check the
            // loop could spin between send and wait.
            if (was_shut_down(sock_of(*this))) return io_result::closed;
            switch (wait_socket(sock_of(*this), POLLWRNORM, until)) {
            case wait_result::timed_out: return io_result::timed_out;
            case wait_result::failed: return io_result::failed;
            // Continues the while loop, which sends again from off. After a timeout or failure the
            // bytes before off are already sent, and the caller is not told how many.
            case wait_result::ready: continue;
            }
        }
        return n < 0 && peer_gone(e) ? io_result::closed : io_result::failed;
    }
    return io_result::done;
}

io_result socket::receive_some(void* data, size_t length, size_t* got, deadline until) {
    *got = 0;
    // A recv of zero bytes could return 0 and be taken for the end of the stream.
    if (length == 0) return io_result::done;
    const int want = static_cast<int>(std::min<size_t>(length, 1 << 30));
    for (;;) {
        // Reading comes before the shutdown and deadline checks, so data recv can still deliver is
        // returned first.
        const int n = ::recv(sock_of(*this), static_cast<char*>(data), want, 0);
        if (n > 0) {
            *got = size_t(n);
            return io_result::done;
        }
        if (n == 0) return io_result::closed;
        const int e = WSAGetLastError();
        if (!would_block(e)) return peer_gone(e) ? io_result::closed : io_result::failed;
        // Keeps the loop from spinning, as in send_all: the wait would return at once for a socket
        // marked as shut down.
        if (was_shut_down(sock_of(*this))) return io_result::closed;
        switch (wait_socket(sock_of(*this), POLLRDNORM, until)) {
        case wait_result::timed_out: return io_result::timed_out;
        case wait_result::failed: return io_result::failed;
        case wait_result::ready: break;
        }
    }
}

bool socket::send_to(endpoint to, const void* data, size_t length) {
    sockaddr_in a = to_sockaddr(to);
    const int n = ::sendto(sock_of(*this), static_cast<const char*>(data), static_cast<int>(length), 0,
                           reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Does not wait: a full send buffer gives false, as any other error does.
    return n == static_cast<int>(length);
}

long socket::receive_from(void* data, size_t capacity, endpoint* from) {
    sockaddr_in a{};
    int len = sizeof a;
    const int n = ::recvfrom(sock_of(*this), static_cast<char*>(data), static_cast<int>(capacity), 0,
                             reinterpret_cast<sockaddr*>(&a), &len);
    // A datagram larger than the buffer comes cut to its size, as on POSIX.
    if (n < 0 && WSAGetLastError() != WSAEMSGSIZE) return -1;
    // Reached for a cut datagram too, so the sender is known in both cases. An empty datagram
    // returns 0, unlike the -1 for nothing waiting.
    if (from) *from = from_sockaddr(a);
    return n < 0 ? long(capacity) : long(n);
}

void socket::shutdown() {
    if (!valid()) return;
    {
        std::lock_guard lock(g_shut_mutex);
        // The mark is set before the system call, so a thread woken by that call already finds it.
        // It stays until close(), which is still needed to free the handle.
        g_shut.insert(sock_of(*this));
    }
    ::shutdown(sock_of(*this), SD_BOTH);
}

bool socket::set_receive_buffer(int bytes) {
    return ::setsockopt(sock_of(*this), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                        sizeof bytes) == 0;
}

bool socket::set_no_delay(bool on) {
    BOOL v = on ? TRUE : FALSE;
    return ::setsockopt(sock_of(*this), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v),
                        sizeof v) == 0;
}

// Each sock pointer must be valid for the call. Waits in slices like wait_socket, and looks at
// least once even when the deadline has passed.
int poll(poll_item* items, size_t count, deadline until) {
    std::vector<WSAPOLLFD> fds(count);
    for (size_t i = 0; i < count; ++i) {
        short ev = 0;
        if (items[i].want & poll_readable) ev |= POLLRDNORM;
        if (items[i].want & poll_writable) ev |= POLLWRNORM;
        fds[i] = {sock_of(*items[i].sock), ev, 0};
        items[i].ready = 0;
    }
    for (;;) {
        // WSAPoll refuses an empty array, so with no items the slice is slept instead and the call
        // returns 0 at the deadline.
        const int r = count ? WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), slice_ms(until))
                            : (Sleep(static_cast<DWORD>(slice_ms(until))), 0);
        if (r < 0) return -1;
        int ready = 0;
        for (size_t i = 0; i < count; ++i) {
            // A socket that was shut down counts as readable even when WSAPoll reports nothing, so
            // its owner wakes and reads the end.
            if (fds[i].revents & (POLLRDNORM | POLLERR | POLLHUP | POLLNVAL) || was_shut_down(fds[i].fd))
                items[i].ready |= poll_readable;
            if (fds[i].revents & POLLWRNORM) items[i].ready |= poll_writable;
            // Items are counted here because r leaves out those that are ready only through the
            // shutdown mark.
            if (items[i].ready) ++ready;
        }
        if (ready > 0) return ready;
        if (clock::now() >= until) return 0;
    }
}

}  // namespace qm_net
