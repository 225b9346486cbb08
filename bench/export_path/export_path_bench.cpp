// Exports one emulated logger file through the whole path, to ASC and to BLF, and prints
// frames per second and the peak resident memory growth, beside the rate of the writers alone
// on the very same frames.
//
// usage: export_path_bench [frames] [rounds]   (default 5000000 frames, 3 rounds): each round
//        exports the file to ASC and to BLF, the whole path and the writers alone taking turns
//        at running first; the medians of the ratios close the output
//        export_path_bench --cli [files] [frames]   (default 10 files of 1000000 frames): a whole
//        partition exported by qmdev-export's command (in this process), beside the writers alone

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "export/asc_writer.h"
#include "export/blf_output.h"
#include "export/frame_queue.h"
#include "export/pcap_writer.h"
#include "export_command.h"
#include "logger_gen.h"
#include "logger_link.h"
#include "logger_log.h"
#include "qm_gui/text_logger.h"
#include "ui_workbench.h"
#include "qm_os/paths.h"
#include "qm_os/process.h"
#include "qm_os/environment.h"
#include "spread.h"

using namespace qm_logger;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// The emulator process gets the mix as this text, while writers_only generates its frames in this
// process from the struct below. Both must name the same shares, or the two sides would be timed
// on different frames; main therefore replaces the pair together for EXPORT_PATH_CAN_ONLY.
const char* mix_arg = "can=70,canfd=12,lin=10,gps=3,eth=5";
qm_emu::traffic_mix mix{70, 12, 10, 3, 5};
// Goes to the emulator on its command line and into the recipe of writers_only, so that both
// generate the same frame sequence.
constexpr uint64_t seed = 11;

fs::path exe_dir() { return qm_os::executable_dir(); }

// Finds the line that starts with key, colon included, and reads the number behind it: for
// "VmRSS:" atol skips the blanks and stops at the unit. Gives -1 when the file can't be read or
// has no such line.
long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Resets the peak resident size so that each run reports its own peak.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs the logger emulator as a child process for as long as the object lives. A port still 0
// after construction means that the start failed or that the port file gave no number within about
// 5 s (500 tries, 10 ms apart), so the caller has to check it.
struct emulator {
    qm_os::child_process child;
    int port = 0;
    emulator(const fs::path& dir, uint32_t frames, uint32_t files = 1) {
        const fs::path port_file = dir / "port";
        std::vector<std::string> argv = {(exe_dir() / "qmdev-logger-emu").string(),
                                         "--port",
                                         "0",
                                         "--port-file",
                                         port_file.string(),
                                         "--quiet",
                                         "--gps-interval-ms",
                                         "0",
                                         "--files",
                                         std::to_string(files),
                                         "--frames",
                                         std::to_string(frames),
                                         "--mix",
                                         mix_arg,
                                         "--seed",
                                         std::to_string(seed),
                                         "--can-channels",
                                         "1",
                                         "--lin-channels",
                                         "1"};
        if (!child.start(argv)) return;
        for (int i = 0; i < 500 && port == 0; ++i) {
            std::ifstream in(port_file);
            std::string text;
            if (std::getline(in, text) && !in.eof()) port = std::atoi(text.c_str());
            else if (!text.empty()) port = std::atoi(text.c_str());
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~emulator() {
        child.terminate();
        child.wait();
    }
};

struct run_result {
    double seconds = 0;
    long peak_growth_kb = 0;
    std::string message;
};

// Exports the listed files through the workbench's logger: starts the export, then stands in for
// the GUI thread until a message asks to be opened. The session must be open and file_list filled
// beforehand, and the function returns only once such a message is requested.
run_result export_once(ui_workbench& wb, int format, const fs::path& out) {
    ui_logger& lg = *wb.logger;
    {
        std::lock_guard<std::mutex> lk(lg.logger_lock);
        for (auto& e : lg.file_list) e.selected = 1;
    }
    lg.export_format = format;
    lg.export_dir = out.wstring();
    // Serves as the end signal of the loop below. A request left over from the previous run would
    // end it at once.
    lg.message.open_request = false;
    // Read before the peak is reset, as the base for the growth: 80,000 kB here and a peak of
    // 92,000 kB afterwards count as 12,000 kB.
    const long before = status_kb("VmRSS:");
    reset_peak();
    const auto t0 = clock_type::now();
    lg.start_selected_export();
    // The GUI thread's services, at a frame rate well above the GUI's own.
    while (!lg.message.open_request) {
        lg.export_queue_service();
        lg.file_request_service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run_result r;
    r.seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    r.peak_growth_kb = status_kb("VmHWM:") - before;
    r.message = lg.message.text;
    return r;
}

// The writers alone on the same frames: generated in chunks outside the timed part.
double writers_only(uint32_t frames, const file_info& info, int format, const fs::path& out) {
    // These values have to repeat the emulator's command line (seed, frames, mix, one CAN and one
    // LIN channel), and the start time comes from the listed file. A difference in them could give
    // other frames than the exported ones.
    qm_emu::file_recipe recipe;
    recipe.seed = seed;
    recipe.device = 0;
    recipe.key = qm_emu::initial_file_key(0, 0);
    recipe.frames = frames;
    recipe.mix = mix;
    recipe.can_channels = 1;
    recipe.lin_channels = 1;
    recipe.start_us = info.create_time_us;
    qm_emu::frame_generator gen(recipe);

    logger_export_job_t job;
    job.list_index = 0;
    job.format = format;
    job.info = info;
    job.output_path = (out / (format == export_format_asc ? "writers.asc" : "writers.blf")).wstring();
    // The part of the creation time below a whole second for ASC, below a whole millisecond for
    // BLF. A create_time_us of 5,250,123 gives 250,123 and 123.
    job.base_offset_us = info.create_time_us % (format == export_format_asc ? 1000000 : 1000);

    std::optional<std::ofstream> asc;
    uint64_t blf = 0;
    std::wstring pcap_path;
    std::ofstream pcap;
    if (format == export_format_asc) asc = open_asc(job);
    else blf = open_blf(job);

    struct item {
        uint8_t kind;
        // An offset and not a pointer, because the arena may move its storage as it grows.
        size_t offset;
    };
    std::vector<uint8_t> arena;
    std::vector<item> items;
    auto g = std::make_unique<qm_emu::gen_frame>();
    eth_frame_record eth{};
    std::string line;
    uint64_t first = ~uint64_t{0};
    double seconds = 0;
    bool more = true;
    while (more) {
        arena.clear();
        items.clear();
        // Fills one chunk of up to 65536 frames. The size is tested first, so a full chunk doesn't
        // draw a frame that it would then lose. When the generator runs dry, more turns false, the
        // partial chunk is still written, and the outer loop ends. 5,000,000 frames make 76 full
        // chunks and one of 19,264.
        while (items.size() < 65536 && (more = gen.next(*g))) {
            const size_t at = arena.size();
            switch (g->kind) {
            case 1:
                arena.resize(at + sizeof g->can);
                std::memcpy(&arena[at], &g->can, sizeof g->can);
                break;
            case 2:
                arena.resize(at + sizeof g->lin);
                std::memcpy(&arena[at], &g->lin, sizeof g->lin);
                break;
            case 3:
                arena.resize(at + sizeof g->gps);
                std::memcpy(&arena[at], &g->gps, sizeof g->gps);
                break;
            default: {
                // The record the Ethernet callback builds.
                std::memset(&eth, 0, sizeof eth);
                std::memcpy(eth.head, &g->eth.channel, 4);
                // At most eth_frame_max_bytes are copied; head keeps the frame's own length and
                // eth.length the shortened one. The memset above clears what a longer frame before
                // this one left in data.
                const uint16_t n = std::min<uint16_t>(g->eth.length, eth_frame_max_bytes);
                std::memcpy(eth.head + 4, &g->eth.length, 2);
                std::memcpy(eth.head + 8, &g->eth.timestamp, 8);
                eth.length = n;
                std::memcpy(eth.data, g->eth.data, n);
                arena.resize(at + sizeof eth);
                std::memcpy(&arena[at], &eth, sizeof eth);
            }
            }
            items.push_back({g->kind, at});
        }
        const auto t0 = clock_type::now();
        for (const item& it : items) {
            const uint8_t* p = &arena[it.offset];
            uint64_t t;
            // Ethernet records carry the timestamp at byte 8, the other three kinds at byte 0.
            // memcpy reads it at any alignment, which matters because the records lie packed one
            // after another.
            std::memcpy(&t, p + (it.kind == 4 ? 8 : 0), 8);
            // The first frame's timestamp becomes the zero point handed to the writers for the
            // whole file, across chunks.
            if (first == ~uint64_t{0}) first = t;
            const uint64_t base = job.base_offset_us;
            if (format == export_format_asc) {
                line.clear();
                switch (it.kind) {
                case 1:
                    append_asc_can_line(line, *reinterpret_cast<const can_frame_record*>(p), first, base);
                    break;
                case 2:
                    append_asc_lin_line(line, *reinterpret_cast<const lin_frame_record*>(p), first, base);
                    break;
                case 3:
                    append_asc_gps_line(line, *reinterpret_cast<const gps_record*>(p), first, base);
                    break;
                default: append_asc_eth_line(line, p, sizeof(eth_frame_record), first, base); break;
                }
                write_asc_line(*asc, line);
            } else {
                switch (it.kind) {
                case 1: write_blf_can(blf, *reinterpret_cast<const can_frame_record*>(p), first, base); break;
                case 2: write_blf_lin(blf, *reinterpret_cast<const lin_frame_record*>(p), first, base); break;
                case 3: write_blf_gps(blf, *reinterpret_cast<const gps_record*>(p), first, base); break;
                // BLF runs put Ethernet frames into a separate pcap file, not into the BLF; ASC
                // runs write them as text lines among the others.
                default: write_pcap_frame(pcap_path, pcap, job, p, sizeof(eth_frame_record), first); break;
                }
            }
        }
        seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    // Closing is timed as well, because buffered output reaches the file then. close_pcap is
    // called for both formats, even when no Ethernet frame came.
    const auto t0 = clock_type::now();
    if (asc) asc->close();
    if (blf) end_blf(blf);
    close_pcap(pcap_path, pcap);
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    return seconds;
}

// The device link alone on the same file: a raw session whose callbacks only count, for the
// ceiling the link itself sets.
std::atomic<uint64_t> link_frames{0};
std::atomic<bool> link_ended{false};
int count_frame(uint64_t, void*, uint32_t, uint16_t, uint16_t, const void*) {
    link_frames.fetch_add(1, std::memory_order_relaxed);
    return 0;
}
int count_answer(uint64_t, void*, uint32_t, uint16_t, uint16_t length, const void* data) {
    // An answer whose first byte is 4 ends the wait in link_only. Answers shorter than two bytes
    // are ignored without reading data.
    if (length >= 2 && static_cast<const uint8_t*>(data)[0] == 4) link_ended = true;
    return 0;
}

// Opens its own session on the device, so the workbench's must be closed first. Returns the
// seconds from the request to the end answer, or -1 when the session can't be set up or the frame
// count differs from the file's; main prints no link line then.
double link_only(const device_entry& dev, const file_info& info) {
    create_config c = make_create_config("lo");
    uint64_t h = 0;
    if (qmdev_api_create(&c, &h, 0) != 0) return -1;
    uint16_t n = 0;
    qmdev_api_scan(h, &n, 3000, 1);
    if (qmdev_api_open(h, dev.info.identity, 0, 12000) != 0) return -1;
    static int ctx;
    // The callbacks are registered before the request goes out, or the first frames could arrive
    // uncounted.
    qmdev_api_logger_v1_cmd_reg_event(h, &ctx, count_answer);
    qmdev_api_can_frame_reg_event(h, &ctx, count_frame);
    qmdev_api_lin_register_event(h, &ctx, count_frame);
    qmdev_api_reg_qmmsg_fdid_hw_receive_callback(h, &ctx, 17, count_frame);
    qmdev_api_eth_register_frame_event(h, &ctx, count_frame);
    logger_v1_request_packet req =
        make_export_request(cmd_export_start, info.disk, info.partition, info.file_index);
    link_frames = 0;
    link_ended = false;
    const auto t0 = clock_type::now();
    qmdev_api_logger_v1_cmd_req(h, &req.request);
    while (!link_ended.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
    qmdev_api_close(h);
    qmdev_api_destory(h);
    // A run that lost frames would give a rate for work not done, so it counts as failed.
    if (link_frames.load() != info.message_count) return -1;
    return s;
}

}  // namespace

// The command-line export of a whole partition, timed with its peak memory growth, beside the
// writers alone on one of its files (every file holds the same mix).
int cli_partition(const fs::path& dir, const std::string& endpoint, uint32_t files, uint32_t frames,
                  const file_info& info) {
    std::printf("export_path --cli: qmdev-export of a partition of %u files x %u frames (mix %s)\n", files,
                frames, mix_arg);
    int rc = 0;
    for (int format : {export_format_asc, export_format_blf}) {
        const char* name = format == export_format_asc ? "asc" : "blf";
        const fs::path out = dir / name;
        const long before = status_kb("VmRSS:");
        reset_peak();
        const auto t0 = clock_type::now();
        const int code = qm_logger::cli::run_export_command(
            {"--device", endpoint, "--format", name, "--out", out.string(), "--quiet"});
        const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
        const long peak_kb = status_kb("VmHWM:") - before;
        const double writer_s = writers_only(frames, info, format, dir);
        // The command's rate counts all files, the writers' a single one, so the two compare per
        // frame: 10 files of 1,000,000 in 5 s are 2,000,000 frames/s, and 1,000,000 in 0.4 s are
        // 2,500,000, a ratio of 80 %. The cast makes the product a double, as files times frames
        // can exceed 32 bits.
        const double rate = static_cast<double>(files) * frames / seconds;
        const double writer_rate = frames / writer_s;
        std::printf(
            "%s  command %10.0f frames/s (%6.2f s)   writers alone %10.0f frames/s   ratio %5.1f %%"
            "   peak RSS growth %6.1f MB   (exit %d)\n",
            name, rate, seconds, writer_rate, 100.0 * rate / writer_rate, peak_kb / 1024.0, code);
        // A failed command marks the exit code, yet the remaining format is still run.
        if (code != 0) rc = 2;
        std::error_code ec;
        fs::remove_all(out, ec);
    }
    return rc;
}

int main(int argc, char** argv) {
    const bool cli = argc > 1 && std::strcmp(argv[1], "--cli") == 0;
    // Dropping the flag shifts the numbers: "--cli 4 200000" leaves files in argv[1] and frames in
    // argv[2].
    if (cli) {
        --argc;
        ++argv;
    }
    const uint32_t files = cli && argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10;
    const int frames_arg = cli ? 2 : 1;
    const uint32_t frames = argc > frames_arg
                                ? static_cast<uint32_t>(std::strtoul(argv[frames_arg], nullptr, 10))
                                : (cli ? 1'000'000 : 5'000'000);
    // At least one round, since the summary takes the maximum of the growth values and needs one
    // to exist. Text that is not a number reads as 0 and so becomes 1.
    const int rounds = !cli && argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    set_log_sink([](std::string_view) {});
    if (std::getenv("EXPORT_PATH_CAN_ONLY")) {  // for finding where the time goes
        mix_arg = "can=1,canfd=0,lin=0,gps=0,eth=0";
        mix = qm_emu::traffic_mix{1, 0, 0, 0, 0};
    }
    char tmpl[] = "/tmp/export_path_bench.XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;

    int rc = 0;
    {
        // Lives in this block so that, after the rounds, the emulator is ended before the
        // directory with its port file is removed. The workbench is declared later and therefore
        // destroyed first, while the emulator still runs.
        emulator emu(dir, frames, cli ? files : 1);
        if (emu.port == 0) {
            std::fprintf(stderr, "emulator did not start\n");
            return 1;
        }
        const std::string endpoint = "127.0.0.1:" + std::to_string(emu.port);
        qm_os::set_environment("QMDEV_BASE_DEVICES", endpoint);
        auto wb = std::make_unique<ui_workbench>(nullptr);
        create_config c = make_create_config("lo");
        qmdev_api_create(&c, &wb->api->handle, 0);
        wb->api->scan();
        wb->api->select_device(0);
        if (wb->open_session() != 0) {
            std::fprintf(stderr, "session did not open\n");
            return 1;
        }
        ui_logger& lg = *wb->logger;
        lg.partition_index = 0;
        lg.begin_file_request(0);
        // Plays the GUI thread until the list has arrived: no request pending, runtime status
        // valid and at least one file. The lock is taken after the service calls and dropped at
        // the end of each pass. 5000 passes of 2 ms give up after at least 10 s.
        for (int i = 0; i < 5000; ++i) {
            lg.poll_runtime_status();
            lg.file_request_service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lk(lg.logger_lock);
            if (lg.file_request_kind == 0 && lg.runtime_status_valid && !lg.file_list.empty()) break;
        }
        file_info info;
        {
            // The list can still be empty here if the loop above ran out. Otherwise the first
            // file's description is copied under the lock; it supplies the frame count and start
            // time for the runs that follow.
            std::lock_guard<std::mutex> lk(lg.logger_lock);
            if (lg.file_list.empty()) {
                std::fprintf(stderr, "no file listed\n");
                return 1;
            }
            info = lg.file_list[0].info;
        }
        std::printf("export_path: one emulator file of %u frames (mix %s), whole path vs writers alone\n",
                    info.message_count, mix_arg);
        const device_entry dev = wb->api->devices[0];
        wb->close_session();  // the device serves one session at a time
        if (cli) {
            rc = cli_partition(dir, endpoint, files, frames, info);
            wb.reset();
            std::error_code ec;
            fs::remove_all(dir, ec);
            return rc;
        }
        const double link_s = link_only(dev, info);
        if (link_s > 0)
            std::printf(
                "link alone (emulator, device library, counting callbacks) %10.0f frames/s (%6.2f s)\n",
                info.message_count / link_s, link_s);
        // The link run used the device through its own handle, so the workbench scans, selects and
        // opens anew. The file list is requested again, because export_once selects its files from
        // it.
        wb->api->scan();
        wb->api->select_device(0);
        if (wb->open_session() != 0) return 1;
        lg.partition_index = 0;
        lg.begin_file_request(0);
        for (int i = 0; i < 5000; ++i) {
            lg.poll_runtime_status();
            lg.file_request_service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lk(lg.logger_lock);
            if (lg.file_request_kind == 0 && lg.runtime_status_valid && !lg.file_list.empty()) break;
        }
        std::vector<double> ratios[2], growth_mb[2];
        for (int round = 0; round < rounds; ++round) {
            for (int format : {export_format_asc, export_format_blf}) {
                const int f = format == export_format_asc ? 0 : 1;
                const char* name = f == 0 ? "ASC" : "BLF";
                const fs::path out = dir / name;
                fs::create_directories(out);
                // Which side runs first alternates, so a change of the machine's load between
                // the two shows in the spread instead of favouring one side.
                const bool writers_first = round % 2 == 1;
                // EXPORT_PATH_ONLY leaves out the runs of the writers alone; the path's own time
                // then stands in for theirs, and the ratio comes out as 100 %.
                const bool path_only = std::getenv("EXPORT_PATH_ONLY") != nullptr;
                // Odd rounds run the writers here, even ones after the export; 0 is a placeholder
                // until then.
                double writer_s = writers_first && !path_only ? writers_only(frames, info, format, out) : 0;
                const run_result r = export_once(*wb, format, out);
                if (path_only) writer_s = r.seconds;
                else if (!writers_first) writer_s = writers_only(frames, info, format, out);
                // The completed message as the workbench composes it, folder line included.
                const std::string completed = export_end_message(
                    qm_gui_txt::export_completed, qm_gui_txt::export_folder, out.wstring(), lg.language());
                const double path_rate = info.message_count / r.seconds;
                const double writer_rate = info.message_count / writer_s;
                ratios[f].push_back(100.0 * path_rate / writer_rate);
                growth_mb[f].push_back(r.peak_growth_kb / 1024.0);
                std::printf(
                    "%s  whole path %10.0f frames/s (%6.2f s)   writers alone %10.0f frames/s"
                    "   ratio %5.1f %%   peak RSS growth %6.1f MB   (%s)\n",
                    name, path_rate, r.seconds, writer_rate, ratios[f].back(), growth_mb[f].back(),
                    r.message == completed ? "completed" : r.message.c_str());
                std::fflush(stdout);
                // A message other than the completed one turns the exit code to 2, but the figures
                // of that run still enter the medians.
                if (r.message != completed) rc = 2;
                std::error_code ec;
                fs::remove_all(out, ec);
            }
        }
        for (int f : {0, 1}) {
            // The median keeps one disturbed round from moving the result, while low and high show
            // how far the rounds differed.
            const spread v = spread_of(ratios[f]);
            std::printf(
                "%s  median ratio %5.1f %% (%.1f .. %.1f) over %d rounds   peak RSS growth at most %.1f MB\n",
                f == 0 ? "ASC" : "BLF", v.median, v.low, v.high, rounds,
                *std::max_element(growth_mb[f].begin(), growth_mb[f].end()));
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
