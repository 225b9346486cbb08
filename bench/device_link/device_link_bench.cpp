// Replay of one file of classic CAN frames from the emulator to a counting callback, beside a
// plain loopback TCP copy of the same number of bytes. Prints frames/s, MB/s, the ratio and
// the process's resident memory during the replay.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emu_process.h"
#include "logger_gen.h"
#include "qm_net/socket.h"
#include "qmdev_base.h"
#include "qmdev_wire.h"
#include "qm_os/environment.h"

namespace {

using clk = std::chrono::steady_clock;

// Shared by the two callbacks and main. `mu` and `cv` guard only `stopped`; `frames` is atomic,
// and `checksum` is touched by can_cb alone.
struct counter {
    std::atomic<uint64_t> frames{0};
    uint64_t checksum = 0;
    std::mutex mu;
    std::condition_variable cv;
    bool stopped = false;
};

int can_cb(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t, const void* data) {
    auto* c = static_cast<counter*>(ctx);
    // Adding the id makes each delivery read the record itself instead of only counting the call.
    c->checksum += static_cast<const can_frame_record*>(data)->id;
    c->frames.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int logger_cb(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t, const void* data) {
    auto* c = static_cast<counter*>(ctx);
    if (static_cast<const uint8_t*>(data)[0] == QMDEV_LOGGER_EXPORT_STOP) {
        // Setting the flag under the mutex keeps main from missing the wake-up between testing
        // `stopped` and going to sleep.
        std::lock_guard<std::mutex> lk(c->mu);
        c->stopped = true;
        c->cv.notify_all();
    }
    return 0;
}

// The second field of statm is the resident size in pages. With 4096-byte pages, 2500 pages give
// 2500 * 4 = 10000 kB. A failed open or parse gives 0.
long rss_kb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, res = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &res) != 2) res = 0;
        std::fclose(f);
    }
    return res * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the replay puts on the wire: records plus one header per 256 KiB batch.
uint64_t wire_bytes(const qm_emu::file_recipe& recipe) {
    qm_emu::frame_generator gen(recipe);
    std::vector<uint8_t> rec(qmdev_wire::max_record_size);
    uint64_t total = 0, batch = 0;
    size_t n;
    while ((n = gen.encode_next(rec.data())) != 0) {
        if (batch == 0) total += qmdev_wire::header_size + 4;
        batch += n;
        total += n;
        // The record that crosses the limit still belongs to its batch. With 100-byte records a
        // batch closes after 2622 of them, at 262200 bytes, and the next record adds a new header.
        if (batch >= 256 * 1024) batch = 0;
    }
    return total;
}

// Measures the receiving side. The writer sends blocks of 256 KiB and a shorter rest, so 600000
// bytes go out as 262144, 262144 and 75712.
double plain_tcp_copy(uint64_t bytes) {
    qm_net::socket ls = qm_net::socket::open_tcp();
    qm_net::endpoint a{qm_net::loopback_address, 0};
    ls.bind(a);
    ls.listen(1);
    // Port 0 lets the system pick a port. The real one must be read back before the writer thread
    // starts, because it connects to `a`.
    ls.local_endpoint(&a);
    std::thread writer([&] {
        qm_net::socket s = qm_net::socket::open_tcp();
        s.connect(a, qm_net::no_deadline);
        std::vector<uint8_t> buf(256 * 1024, 0x5A);
        uint64_t left = bytes;
        while (left > 0) {
            size_t n = std::min<uint64_t>(left, buf.size());
            if (s.send_all(buf.data(), n, qm_net::no_deadline) != qm_net::io_result::done) break;
            left -= n;
        }
    });
    qm_net::wait_readable(ls, qm_net::no_deadline);
    qm_net::socket c = ls.accept();
    c.set_receive_buffer(4 << 20);
    std::vector<uint8_t> buf(4 << 20);
    uint64_t got = 0;
    auto t0 = clk::now();
    size_t n = 0;
    // There is no length on the wire. The loop ends when receive_some no longer returns done,
    // which needs the writer to finish and its socket to close.
    while (c.receive_some(buf.data(), buf.size(), &n, qm_net::no_deadline) == qm_net::io_result::done)
        got += n;
    double secs = std::chrono::duration<double>(clk::now() - t0).count();
    writer.join();
    return got / secs / 1e6;
}

}  // namespace

// Returns 1 when the setup fails, 2 when the number of delivered frames differs from the number
// asked for, and 0 otherwise.
int main(int argc, char** argv) {
    const uint32_t frames = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 10000000u;
    qm_emu_testing::emu_process emu;
    if (!emu.start(QMDEV_EMU_PATH, {"--files", "1", "--partitions", "1", "--frames", std::to_string(frames),
                                    "--mix", "can=1", "--gps-interval-ms", "0", "--seed", "3"})) {
        std::fprintf(stderr, "cannot start the emulator\n");
        return 1;
    }
    // Set before the handle is created and scanned, so that the emulator's endpoint is known by
    // then.
    qm_os::set_environment("QMDEV_BASE_DEVICES", emu.endpoint());

    // Has to match the emulator's arguments above: the same seed, frame count and CAN-only mix.
    // Otherwise wire_bytes would count a different file from the one replayed.
    qm_emu::file_recipe recipe;
    recipe.seed = 3;
    recipe.key = qm_emu::initial_file_key(0, 0);
    recipe.frames = frames;
    recipe.mix = {1, 0, 0, 0, 0};
    recipe.start_us = qm_emu::initial_file_start_us(0, 0, 0);
    const uint64_t bytes = wire_bytes(recipe);

    create_config cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.version = QMDEV_CREATE_CONFIG_VERSION;
    std::strcpy(cfg.netif_name, "lo");
    uint64_t h = 0;
    uint16_t n = 0;
    device_info info{};
    // The chain stops at the first call that returns nonzero. A scan that succeeds but finds no
    // device counts as a failure too.
    if (qmdev_api_create(&cfg, &h, 0) || qmdev_api_scan(h, &n, 3000, 1) || n == 0 ||
        qmdev_api_get_info(h, 0, &info) || qmdev_api_open(h, info.identity, 0, 12000)) {
        std::fprintf(stderr, "cannot open the emulated logger\n");
        return 1;
    }
    counter ctr;
    // Both callbacks are registered before the export is requested, so neither early frames nor
    // the stop notice can be missed.
    qmdev_api_can_frame_reg_event(h, &ctr, can_cb);
    qmdev_api_logger_v1_cmd_reg_event(h, &ctr, logger_cb);

    long rss_before = rss_kb(), rss_peak = rss_before;
    std::atomic<bool> sampling{true};
    // Only this thread writes rss_peak while it runs, and main reads it after the join. Peaks
    // shorter than the 20 ms pause may go unseen.
    std::thread sampler([&] {
        while (sampling.load()) {
            rss_peak = std::max(rss_peak, rss_kb());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    logger_v1_request req;
    std::memset(&req, 0, sizeof req);
    req.code = QMDEV_LOGGER_EXPORT_START;
    auto t0 = clk::now();
    qmdev_api_logger_v1_cmd_req(h, &req);
    {
        std::unique_lock<std::mutex> lk(ctr.mu);
        // A timeout is not reported separately. The run goes on, and missing frames show up in the
        // count and the exit code.
        ctr.cv.wait_for(lk, std::chrono::seconds(120), [&] { return ctr.stopped; });
    }
    double secs = std::chrono::duration<double>(clk::now() - t0).count();
    sampling = false;
    sampler.join();
    long rss_after = rss_kb();

    // Unregistered with the same handle, context and function as before, while `ctr` still exists.
    qmdev_api_can_frame_unreg_event(h, &ctr, can_cb);
    qmdev_api_logger_v1_cmd_unreg_event(h, &ctr, logger_cb);
    qmdev_api_close(h);
    qmdev_api_destory(h);
    emu.stop();

    const uint64_t got = ctr.frames.load();
    const double fps = got / secs;
    const double mbs = bytes / secs / 1e6;
    // Runs after the emulator has stopped, so the two do not compete for the processor. Both rates
    // use the same byte count, so 300 MB/s against 1200 MB/s prints a ratio of 0.25.
    const double plain = plain_tcp_copy(bytes);
    std::printf("device link replay: %llu of %u classic CAN frames in %.3f s\n", (unsigned long long)got,
                frames, secs);
    std::printf("  frames/s            %.2f million\n", fps / 1e6);
    std::printf("  wire MB/s           %.1f (%.1f MB on the wire, %.1f bytes/frame)\n", mbs, bytes / 1e6,
                double(bytes) / frames);
    // Counts the fixed 80 bytes per delivered record, not the encoded size: 10 million frames in
    // 2.5 s give 320 MB/s.
    std::printf("  record MB/s         %.1f (80-byte records delivered)\n", got * 80.0 / secs / 1e6);
    std::printf("  plain TCP copy MB/s %.1f (same %.1f MB over loopback)\n", plain, bytes / 1e6);
    std::printf("  ratio to plain copy %.2f\n", mbs / plain);
    std::printf("  RSS kB              before %ld, peak %ld, after %ld\n", rss_before, rss_peak, rss_after);
    return got == frames ? 0 : 2;
}
