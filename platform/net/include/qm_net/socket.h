#pragma once
// TCP and UDP sockets over IPv4 with deadlines, and polling of several sockets at once.
// Sockets never raise signals and never block past the deadline a call is given; a thread
// waiting on a socket is woken by shutdown() from another thread. Implementations (POSIX,
// Winsock) start their network stack on first use.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm_net {

using clock = std::chrono::steady_clock;
using deadline = clock::time_point;
inline constexpr deadline no_deadline = deadline::max();
inline deadline after(std::chrono::milliseconds ms) { return clock::now() + ms; }

// Addresses are in host byte order: 127.0.0.1 is 0x7F000001.
inline constexpr uint32_t loopback_address = 0x7F000001u;
inline constexpr uint32_t any_address = 0;
inline constexpr bool is_loopback(uint32_t address) { return (address >> 24) == 127; }

struct endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const endpoint&) const = default;
};

// Dotted-quad text only: never a name lookup.
bool parse_ipv4(std::string_view text, uint32_t* address);
std::string format_ipv4(uint32_t address);

enum class io_result { done, timed_out, closed, failed };

class socket {
public:
    using native_handle_type = std::intptr_t;

    socket() noexcept = default;
    ~socket() { close(); }
    socket(socket&& other) noexcept : handle_(other.release()) {}
    socket& operator=(socket&& other) noexcept;
    socket(const socket&) = delete;
    socket& operator=(const socket&) = delete;

    static socket open_tcp();
    static socket open_udp();

    bool valid() const { return handle_ != invalid_handle; }
    native_handle_type native_handle() const { return handle_; }
    void close();

    bool bind(endpoint local, bool reuse_address = false);
    bool listen(int backlog);
    bool local_endpoint(endpoint* out) const;
    // A connection that is already waiting, or an invalid socket.
    socket accept();
    io_result connect(endpoint remote, deadline until);

    // The whole buffer before `until`, however the system splits the writes.
    io_result send_all(const void* data, size_t length, deadline until);
    // At least one byte and at most `length`; *got tells how many.
    io_result receive_some(void* data, size_t length, size_t* got, deadline until);
    io_result receive_exact(void* data, size_t length, deadline until);

    bool send_to(endpoint to, const void* data, size_t length);
    // One waiting datagram without blocking: its size, or -1 when none is waiting.
    long receive_from(void* data, size_t capacity, endpoint* from);

    // Ends both directions; a thread blocked on this socket returns.
    void shutdown();
    bool set_receive_buffer(int bytes);
    bool set_no_delay(bool on);

private:
    static constexpr native_handle_type invalid_handle = -1;
    explicit socket(native_handle_type h) noexcept : handle_(h) {}
    native_handle_type release() noexcept {
        native_handle_type h = handle_;
        handle_ = invalid_handle;
        return h;
    }
    native_handle_type handle_ = invalid_handle;
};

enum poll_flags : unsigned { poll_readable = 1u, poll_writable = 2u };

struct poll_item {
    const socket* sock;
    unsigned want;       // poll_flags
    unsigned ready = 0;  // what is ready; an error or hang-up reports as readable
};
// Waits until an item is ready or `until`. Returns the number of ready items, -1 on failure.
int poll(poll_item* items, size_t count, deadline until);
bool wait_readable(const socket& s, deadline until);

}  // namespace qm_net
