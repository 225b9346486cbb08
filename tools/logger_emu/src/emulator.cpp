/*
 * Sets up emulated loggers from the options and serves them on loopback: UDP probes are answered
 * here, TCP connections are handed to threads of their own. The constructor builds the device list
 * once, and later code only looks devices up in it. run() then binds both sockets to one port
 * number, optionally publishes that number in a file, and polls until told to stop. A single trace
 * file, guarded by a mutex, is shared by the polling loop and the connection threads.
 */
#include "emulator.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "qm_os/parent_process.h"
#include "qmdev_wire.h"
#include "qm_os/process.h"

namespace qm_emu {

namespace w = qmdev_wire;

// Wall-clock time, which can jump when the host clock is set; measure intervals with the steady
// clock functions below instead.
uint64_t host_utc_us() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

uint64_t steady_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

static uint64_t steady_us() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Builds the list in a fixed order: filters per CAN channel, controllers per CAN channel, one
// block per LIN channel, then storage and GPS. With 4 CAN and 2 LIN channels that gives 4 + 4 + 2
// + 1 + 1 = 12 blocks.
std::vector<dev_config_block> default_config_blocks(uint16_t can_channels, uint16_t lin_channels) {
    std::vector<dev_config_block> out;
    auto block = [](uint16_t kind) {
        dev_config_block b;
        // Clears the whole block, so every payload byte not set below reads as zero.
        std::memset(&b, 0, sizeof b);
        b.kind = kind;
        return b;
    };
    for (uint16_t ch = 0; ch < can_channels; ++ch) {  // recording filters: off, standard, mask 0x7FF
        dev_config_block b = block(5);
        b.payload[0] = 15;
        b.payload[8] = static_cast<uint8_t>(ch);
        w::wr32(b.payload + 8 + 8, 0x7FF);
        out.push_back(b);
    }
    for (uint16_t ch = 0; ch < can_channels; ++ch) {  // controller: 500 k / 2 M, ISO CAN FD
        dev_config_block b = block(1);
        // The third byte carries the channel number; payload bytes beyond these 20 stay zero.
        const uint8_t ctl[20] = {
            0, 0, static_cast<uint8_t>(ch), 0, 1, 63, 16, 15, 1, 15, 4, 3, 0, 1, 0, 0, 0, 0, 0, 0};
        std::memcpy(b.payload, ctl, sizeof ctl);
        out.push_back(b);
    }
    for (uint16_t ch = 0; ch < lin_channels; ++ch) {  // LIN 2.1 at 19,200 bit/s
        dev_config_block b = block(2);
        b.payload[0] = 2;
        b.payload[1] = static_cast<uint8_t>(ch);
        w::wr32(b.payload + 8, 19200);
        b.payload[12] = 0x02;
        out.push_back(b);
    }
    // Shares kind 5 with the recording filters; payload[0] tells them apart, 10 here and 15 there.
    dev_config_block storage = block(5);
    storage.payload[0] = 10;
    storage.payload[8] = 0;
    out.push_back(storage);
    dev_config_block gps = block(10);
    gps.payload[8] = 1;
    w::wr32(gps.payload + 12, 1000);
    out.push_back(gps);
    return out;
}

emulator::emulator(const options& o) : o_(o) {
    start_us_ = steady_us();
    if (!o_.trace.empty()) {
        // A trace file that cannot be opened is not fatal: trace_ stays null and trace() returns
        // at once.
        trace_ = std::fopen(o_.trace.c_str(), "w");
        if (!trace_) std::fprintf(stderr, "qmdev-logger-emu: cannot write trace file %s\n", o_.trace.c_str());
    }
    build_devices();
}

emulator::~emulator() {
    if (trace_) std::fclose(trace_);
}

uint64_t emulator::micros_since_start() const { return steady_us() - start_us_; }

// Callers pass device -1 when no device is involved and conn 0 for UDP traffic, which has no
// connection id. Text beyond 4095 characters is cut off.
void emulator::trace(int device, uint64_t conn, const char* fmt, ...) {
    if (!trace_) return;
    char text[4096];  // room for a LIN record in hex
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Formatting happens before the lock to keep it short. The timestamp is taken while holding
    // it, so times never run backwards from one line to the next.
    std::lock_guard<std::mutex> lk(trace_mu_);
    std::fprintf(trace_, "%llu dev=%d conn=%llu %s\n", static_cast<unsigned long long>(micros_since_start()),
                 device, static_cast<unsigned long long>(conn), text);
    // Flushed per line so that the trace is complete up to the last event even if the process
    // dies.
    std::fflush(trace_);
}

void emulator::build_devices() {
    for (int i = 0; i < o_.devices; ++i) {
        auto d = std::make_unique<emu_device>();
        d->index = i;
        d->name = i < int(o_.names.size()) && !o_.names[i].empty()
                      ? o_.names[i]
                      : "QM Logger Emulator " + std::to_string(i + 1);
        // Leaves one byte of the fixed-size name field for the terminating zero.
        if (d->name.size() > w::name_bytes - 1) d->name.resize(w::name_bytes - 1);
        if (i < int(o_.identities.size())) {
            // Each byte comes from two hex digits: byte 0 from characters 0-1, byte 7 from
            // characters 14-15.
            for (int b = 0; b < 8; ++b)
                d->identity[b] = uint8_t(std::stoul(o_.identities[i].substr(b * 2, 2), nullptr, 16));
        } else {
            // Combines a fixed prefix, 16 bits derived from the seed and the device number, so the
            // same options give the same identities on each run. Stored high byte first, the first
            // device ends in 00 01.
            uint64_t id = 0x514D4C0000000000ull | ((mix64(o_.seed) & 0xFFFF) << 16) | uint64_t(i + 1);
            for (int b = 0; b < 8; ++b) d->identity[b] = uint8_t(id >> (56 - 8 * b));
        }
        // A list shorter than the device count repeats its last value: {4, 2} with three devices
        // gives 4, 2, 2. An empty list gives 0.
        auto pick = [&](const std::vector<int>& v) {
            return uint16_t(v.empty() ? 0 : v[std::min<size_t>(i, v.size() - 1)]);
        };
        d->can_channels = pick(o_.can_channels);
        d->lin_channels = pick(o_.lin_channels);
        d->type = uint16_t(o_.device_type);
        d->disk_total = o_.disk_size;
        d->partition_limit = uint8_t(o_.partition_limit);
        for (int p = 0; p < o_.partitions; ++p) {
            emu_partition part;
            // Equal shares by integer division: the default 32 GiB over 2 partitions gives 16 GiB
            // each.
            part.capacity = o_.disk_size / o_.partitions;
            part.type = uint8_t(o_.partition_types[p]);
            for (int f = 0; f < o_.files; ++f) {
                emu_file file;
                // Only a recipe is stored, not the frames themselves. The seed is common to all
                // files; device index and key vary.
                file.recipe.seed = o_.seed;
                file.recipe.device = uint32_t(i);
                file.recipe.key = initial_file_key(p, f);
                file.recipe.frames = o_.frames;
                file.recipe.mix = o_.mix;
                file.recipe.can_channels = d->can_channels;
                file.recipe.lin_channels = d->lin_channels;
                file.recipe.start_us = initial_file_start_us(i, p, f);
                part.files.push_back(file);
            }
            d->parts.push_back(std::move(part));
        }
        d->config_blocks = default_config_blocks(d->can_channels, d->lin_channels);
        // One empty record per channel, so the channel number can index the list directly.
        d->can_config.resize(d->can_channels);
        d->lin_config.resize(d->lin_channels);
        devices_.push_back(std::move(d));
    }
}

void emulator::accept_connection(qm_net::socket& listener) {
    qm_net::socket conn = listener.accept();
    if (!conn.valid()) return;
    // Refused connections use up an id too, so their trace lines can be told apart. Ids start at
    // 1, leaving 0 for UDP lines.
    uint64_t id = next_conn_++;
    // Each connection has its threads: past the limit one is refused at once rather than
    // letting a flood of them exhaust the process.
    if (live_connections_.fetch_add(1) >= o_.max_connections) {
        // Takes back the slot counted just above. fetch_add returns the count before adding, so
        // with a limit of 32 the connection that sees 31 is served and the one that sees 32 is
        // refused.
        live_connections_.fetch_sub(1);
        trace(-1, id, "refused: %d connections already open", o_.max_connections);
        return;
    }
    // The lambda owns the socket and must be mutable to move it on into serve_connection(). The
    // slot is released only after that call returns.
    std::thread([this, c = std::move(conn), id]() mutable {
        serve_connection(*this, std::move(c), id);
        live_connections_.fetch_sub(1);
    }).detach();
}

// Reads only the identity, which is fixed at start, so the device mutex is not needed. Returns
// null if nothing matches; with duplicate identities the first device wins.
emu_device* emulator::find_device(const uint8_t identity[8]) {
    for (auto& d : devices_)
        if (std::memcmp(d->identity, identity, 8) == 0) return d.get();
    return nullptr;
}

void emulator::answer_probe(qm_net::socket& udp, const uint8_t* data, size_t len, qm_net::endpoint from) {
    uint32_t nonce;
    if (!w::parse_probe(data, len, &nonce)) {
        trace(-1, 0, "udp malformed len=%zu", len);
        return;
    }
    trace(-1, 0, "udp probe from=%s:%u", qm_net::format_ipv4(from.address).c_str(), unsigned(from.port));
    // Sized for the head plus one entry per device; pos then tracks the bytes actually written,
    // and only those are sent.
    std::vector<uint8_t> out(w::reply_head_size + devices_.size() * w::reply_entry_size);
    size_t pos = w::encode_reply_head(out.data(), nonce, uint16_t(devices_.size()), uint16_t(o_.port));
    for (auto& d : devices_) {
        w::discovered_device dd{};
        dd.type = d->type;
        dd.can_channels = d->can_channels;
        dd.lin_channels = d->lin_channels;
        std::memcpy(dd.identity, d->identity, 8);
        // dd starts zeroed and at most size - 1 bytes are copied, so the name stays terminated.
        std::strncpy(dd.name, d->name.c_str(), sizeof dd.name - 1);
        pos += w::encode_reply_entry(out.data() + pos, dd);
    }
    udp.send_to(from, out.data(), pos);
}

// Returns 2 for a bind address that is not loopback, 1 if a socket or the port file cannot be set
// up, and 0 after a normal stop.
int emulator::run(const std::atomic<bool>& stop) {
    uint32_t addr = 0;
    if (!qm_net::parse_ipv4(o_.bind, &addr) || !qm_net::is_loopback(addr)) {
        std::fprintf(stderr, "qmdev-logger-emu: --bind must be a loopback address (127.0.0.0/8)\n");
        return 2;
    }
    qm_net::socket tcp, udp;
    // With port 0 the TCP port is chosen first; UDP then takes the same number, retrying
    // with another TCP port if that number is taken for UDP.
    for (int attempt = 0; attempt < 20 && !udp.valid(); ++attempt) {
        tcp = qm_net::socket::open_tcp();
        qm_net::endpoint at{addr, uint16_t(o_.port)};
        // local_endpoint() overwrites `at` with the address really bound, so port 0 becomes the
        // number the system chose and UDP can ask for the same one.
        if (!tcp.bind(at, true) || !tcp.listen(64) || !tcp.local_endpoint(&at)) {
            std::fprintf(stderr, "qmdev-logger-emu: cannot listen on %s:%d: %s\n", o_.bind.c_str(), o_.port,
                         std::strerror(errno));
            return 1;
        }
        udp = qm_net::socket::open_udp();
        if (!udp.bind(at)) {
            udp.close();
            tcp.close();
            // A port the user fixed cannot be swapped for another, so only port 0 goes round
            // again, up to 20 attempts in all.
            if (o_.port != 0) {
                std::fprintf(stderr, "qmdev-logger-emu: cannot bind UDP %s:%d: %s\n", o_.bind.c_str(),
                             o_.port, std::strerror(errno));
                return 1;
            }
            continue;
        }
        // From here on o_.port holds the real port, which the port file, the banner and the probe
        // replies all rely on.
        o_.port = at.port;
    }
    if (!udp.valid()) {
        std::fprintf(stderr, "qmdev-logger-emu: no free port\n");
        return 1;
    }
    if (!o_.port_file.empty()) {
        // Written under a temporary name and then renamed, so a process waiting for the file never
        // reads a half-written number. Both sockets are already bound by now, so the port is
        // usable as soon as it appears.
        std::string tmp = o_.port_file + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f || std::fprintf(f, "%d\n", o_.port) < 0 || std::fclose(f) != 0 ||
            std::rename(tmp.c_str(), o_.port_file.c_str()) != 0) {
            std::fprintf(stderr, "qmdev-logger-emu: cannot write port file %s\n", o_.port_file.c_str());
            return 1;
        }
    }
    if (!o_.quiet) {
        std::printf("qmdev-logger-emu: %d logger(s) on %s:%d\n", o_.devices, o_.bind.c_str(), o_.port);
        for (auto& d : devices_) {
            std::printf("  %s  identity ", d->name.c_str());
            for (uint8_t b : d->identity) std::printf("%02X", b);
            std::printf("  CAN %u  LIN %u\n", d->can_channels, d->lin_channels);
        }
        std::fflush(stdout);
    }

    uint8_t buf[2048];
    const qm_os::parent_watch parent;
    while (!stop.load()) {
        if (o_.exit_with_parent && parent.parent_gone()) break;  // orphaned: the harness crashed
        qm_net::poll_item p[2] = {{&tcp, qm_net::poll_readable}, {&udp, qm_net::poll_readable}};
        // The 200 ms limit makes an idle loop come back to check the stop flag and the parent
        // process.
        if (qm_net::poll(p, 2, qm_net::after(std::chrono::milliseconds(200))) <= 0) continue;
        if (p[1].ready) {
            qm_net::endpoint from;
            long n = udp.receive_from(buf, sizeof buf, &from);
            if (n > 0) answer_probe(udp, buf, size_t(n), from);
        }
        if (p[0].ready) accept_connection(tcp);
    }
    return 0;
}

}  // namespace qm_emu
