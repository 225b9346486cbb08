// Repeated logger sessions for a chosen time, the way a test engineer works through a day:
// Start, a configuration download, exports to ASC and to BLF (with its Ethernet capture),
// Stop, against loggers that behave and loggers with faults. Samples the resident memory,
// open descriptors and threads of this process and of the emulators, and this process's heap
// in use, prints the series and whether they stayed bounded, and counts every export whose
// outcome was not the expected one.
//
// usage: session_soak [--minutes M] [--sample-seconds S] [--frames N]   (default 10, 10, 20000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "../support/proc_stat.h"
#include "emu_process.h"
#include "logger_log.h"
#include "qm_gui/text_logger.h"
#include "qm_os/environment.h"
#include "qm_os/resources.h"
#include "ui_workbench.h"

using namespace qm_logger;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// One emulated logger and what its exports must end in.
struct variant {
    const char* name;
    std::vector<std::string> args;
    bool exports_complete;  // every export ends in "Export Completed"
    bool link_survives;     // the session is still open after an export
    qm_emu_testing::emu_process emu{};
};

struct sample {
    double seconds;
    uint64_t sessions, exports, unexpected;
    long long heap_kb;  // this process's heap in use
    bench_proc::usage self, emulators;
};

struct counters {
    uint64_t sessions = 0, exports = 0, unexpected = 0;
};

class soak {
public:
    explicit soak(const fs::path& out) : out_(out) {}

    // One session on `v`: Start, configure, export, Stop; what went otherwise than expected is
    // printed and counted.
    void run_session(variant& v, uint64_t n, counters& c) {
        if (!wb_ || n % 10 == 0) new_workbench();  // now and then the module starts afresh
        ++c.sessions;
        if (const std::string failed = open(v.name); !failed.empty()) {
            note(c, v, "Start", failed);
            return;
        }
        ui_logger& lg = *wb_->logger;
        lg.start_config_download();
        const std::string config = next_message();
        if (config.find(qm_gui_tr_lower(qm_gui_txt::completed, lg.language())) == std::string::npos)
            note(c, v, "configuration download", config);
        for (int format : {export_format_asc, export_format_blf}) {
            if (!wb_->api->opened) break;  // the fault took the link with it
            ++c.exports;
            const std::string m = export_first(format);
            const bool complete = m.rfind(qm_gui_tr(qm_gui_txt::export_completed, lg.language()), 0) == 0;
            if (complete != v.exports_complete) note(c, v, format == export_format_asc ? "ASC" : "BLF", m);
            if (complete && !outputs_complete(format)) note(c, v, "files", "missing or short output");
            clear_output();
            if (!v.link_survives) break;
        }
        wb_->close_session();
    }

    void end() { wb_.reset(); }

private:
    void new_workbench() {
        wb_.reset();
        wb_ = std::make_unique<ui_workbench>(nullptr);
        create_config c = make_create_config("lo");
        qmdev_api_create(&c, &wb_->api->handle, 0);
    }

    // Start on the logger called `name`; what went wrong, or nothing.
    std::string open(const std::string& name) {
        wb_->api->scan();
        int index = -1;
        for (size_t i = 0; i < wb_->api->devices.size(); ++i) {
            const char* n = wb_->api->devices[i].ability.name;
            if (n && name == n) index = static_cast<int>(i);
        }
        if (index < 0)
            return "not found by the scan (" + std::to_string(wb_->api->devices.size()) + " found)";
        wb_->api->select_device(index);
        if (wb_->open_session() != 0) return wb_->message.text;
        wb_->message.open_request = false;
        // The panel has the logger's status before anyone presses a button.
        if (!pump_until([&] { return wb_->logger->device_activity() != activity_unknown; }))
            return "no status answer";
        return "";
    }

    void pump() {
        wb_->logger->poll_runtime_status();
        wb_->service();
    }
    template <class F>
    bool pump_until(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = clock_type::now() + limit;
        while (clock_type::now() < end) {
            pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::string next_message() {
        ui_logger& lg = *wb_->logger;
        if (!pump_until([&] { return lg.message.open_request; })) return "(no message within 60 s)";
        lg.message.open_request = false;
        return lg.message.text;
    }

    std::string export_first(int format) {
        ui_logger& lg = *wb_->logger;
        lg.partition_index = 0;
        lg.begin_file_request(0);
        pump_until([&] {
            std::lock_guard<std::mutex> lk(lg.logger_lock);
            return lg.file_request_kind == 0;
        });
        {
            std::lock_guard<std::mutex> lk(lg.logger_lock);
            if (lg.file_list.empty()) return "(no file listed)";
            lg.file_list[0].selected = 1;
            expected_frames_ = lg.file_list[0].info.message_count;
        }
        lg.export_format = format;
        lg.export_dir = out_.wstring();
        lg.start_selected_export();
        return next_message();
    }

    // A complete export left its file (an ASC with every line) and, for BLF, the capture.
    bool outputs_complete(int format) {
        size_t files = 0, captures = 0, lines = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out_, ec)) {
            const std::string name = e.path().filename().string();
            if (name.find("_incomplete") != std::string::npos) return false;
            if (name.size() > 9 && name.compare(name.size() - 9, 9, ".eth.pcap") == 0) {
                ++captures;
                continue;
            }
            ++files;
            if (format == export_format_asc) {
                std::FILE* f = std::fopen(e.path().c_str(), "rb");
                if (!f) return false;
                for (int ch; (ch = std::fgetc(f)) != EOF;) lines += ch == '\n';
                std::fclose(f);
            }
        }
        if (format == export_format_asc) return files == 1 && captures == 0 && lines == expected_frames_ + 2;
        return files == 1 && captures == 1;
    }

    void clear_output() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out_, ec)) fs::remove(e.path(), ec);
    }

    void note(counters& c, const variant& v, const char* what, const std::string& message) {
        ++c.unexpected;
        std::string one_line = message;
        std::replace(one_line.begin(), one_line.end(), '\n', ' ');
        std::printf("  unexpected: %s, %s: %s\n", v.name, what, one_line.c_str());
        std::fflush(stdout);
    }

    fs::path out_;
    std::unique_ptr<ui_workbench> wb_;
    uint64_t expected_frames_ = 0;
};

bench_proc::usage emulators_usage(std::span<variant> variants) {
    bench_proc::usage sum{};
    for (variant& v : variants) {
        const bench_proc::usage u = bench_proc::process_usage(v.emu.pid());
        sum.resident_kb += u.resident_kb;
        sum.descriptors += u.descriptors;
        sum.threads += u.threads;
    }
    return sum;
}

void print_sample(const sample& s) {
    std::printf("%8.0f %9llu %8llu %10llu %8.1f %9.1f %5lld %7lld %9.1f %5lld %7lld\n", s.seconds,
                static_cast<unsigned long long>(s.sessions), static_cast<unsigned long long>(s.exports),
                static_cast<unsigned long long>(s.unexpected), s.heap_kb / 1024.0,
                s.self.resident_kb / 1024.0, s.self.descriptors, s.self.threads,
                s.emulators.resident_kb / 1024.0, s.emulators.descriptors, s.emulators.threads);
    std::fflush(stdout);
}

// Bounded: after the first quarter (warm-up: allocator pools, thread stacks, caches), the
// last quarter's median is within `slack` of the second quarter's; medians, so that a sample
// taken while something was still being freed does not decide.
bool bounded(const std::vector<sample>& series, long long (*value)(const sample&), long long slack,
             const char* what, bool judged) {
    const size_t n = series.size();
    if (n < 8) {
        std::printf("%-24s too few samples to judge\n", what);
        return true;
    }
    auto median = [&](size_t from, size_t to) {
        std::vector<long long> v;
        for (size_t i = from; i < to; ++i) v.push_back(value(series[i]));
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const long long early = median(n / 4, n / 2), late = median(n - n / 4, n);
    const bool ok = late <= early + slack;
    std::printf("%-24s second quarter median %8lld, last quarter median %8lld: %s%s\n", what, early, late,
                ok ? "bounded" : "growing", judged ? "" : " (shown, not judged)");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 10, sample_seconds = 10;
    unsigned long frames = 20000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--sample-seconds") == 0) sample_seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--frames") == 0) frames = std::strtoul(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: session_soak [--minutes M] [--sample-seconds S] [--frames N]\n");
            return 2;
        }
    }
    set_log_sink([](std::string_view) {});

    // Short faults only: a stalled replay would wait out the 30 s silence rule every time.
    variant variants[] = {
        {"healthy", {}, true, true},
        {"malformed messages", {"--malformed"}, true, true},
        {"short replay", {"--short-replay", "500"}, false, true},
        {"short replay with a stop error", {"--short-replay", "500", "--fail-command", "4"}, false, true},
        {"rejected start", {"--reject-export"}, false, true},
        {"dropped link", {"--drop-after", "500"}, false, false},
        {"silent peer", {"--freeze-after", "500"}, false, false},
    };
    std::string endpoints;
    int index = 0;
    for (variant& v : variants) {
        char identity[17];
        std::snprintf(identity, sizeof identity, "00000000000050%02X",
                      ++index);  // one each: Start picks by it
        std::vector<std::string> args = {"--name",
                                         v.name,
                                         "--identity",
                                         identity,
                                         "--files",
                                         "2",
                                         "--frames",
                                         std::to_string(frames),
                                         "--gps-interval-ms",
                                         "5",
                                         "--can-channels",
                                         "2",
                                         "--lin-channels",
                                         "1"};
        args.insert(args.end(), v.args.begin(), v.args.end());
        if (!v.emu.start(QMDEV_EMU_PATH, args)) {
            std::fprintf(stderr, "emulator \"%s\" did not start\n", v.name);
            return 1;
        }
        endpoints += (endpoints.empty() ? "" : ",") + v.emu.endpoint();
    }
    qm_os::set_environment("QMDEV_BASE_DEVICES", endpoints);
    const fs::path out = fs::temp_directory_path() / ("session_soak." + std::to_string(qm_os::process_id()));
    fs::create_directories(out);

    std::printf("session_soak: %.1f min, %zu loggers (%lu frames per file), a sample every %.0f s\n", minutes,
                std::size(variants), frames, sample_seconds);
    std::printf("%8s %9s %8s %10s %8s %9s %5s %7s %9s %5s %7s\n", "seconds", "sessions", "exports",
                "unexpected", "heap_MB", "self_MB", "fds", "threads", "emu_MB", "fds", "threads");
    std::vector<sample> series;
    counters c;
    soak s(out);
    const auto t0 = clock_type::now();
    const auto end = t0 + std::chrono::duration<double>(minutes * 60);
    auto next_sample = t0;
    for (uint64_t n = 0;; ++n) {
        const auto now = clock_type::now();
        if (now >= next_sample || now >= end) {
            // Sampled between sessions, when every session of the one before has closed.
            series.push_back({std::chrono::duration<double>(now - t0).count(), c.sessions, c.exports,
                              c.unexpected, static_cast<long long>(qm_os::heap_bytes_in_use() / 1024),
                              bench_proc::process_usage(0), emulators_usage(variants)});
            print_sample(series.back());
            next_sample += std::chrono::duration_cast<clock_type::duration>(
                std::chrono::duration<double>(sample_seconds));
        }
        if (now >= end) break;
        s.run_session(variants[n % std::size(variants)], n, c);
    }
    s.end();

    std::printf("\n%llu sessions, %llu exports, %llu unexpected outcomes\n",
                static_cast<unsigned long long>(c.sessions), static_cast<unsigned long long>(c.exports),
                static_cast<unsigned long long>(c.unexpected));
    struct measure {
        const char* what;
        long long (*value)(const sample&);
        long long slack;
        bool judged;
    };
    const measure measures[] = {
        {"self heap in use KB", [](const sample& s) { return s.heap_kb; }, 4 * 1024, true},
        // Shown, not judged: glibc keeps a pool for every thread that ever allocated, so resident
        // memory climbs towards a plateau while the heap in use stays flat (MALLOC_ARENA_MAX=1
        // keeps it flat too).
        {"self resident KB", [](const sample& s) { return s.self.resident_kb; }, 16 * 1024, false},
        {"self descriptors", [](const sample& s) { return s.self.descriptors; }, 2, true},
        {"self threads", [](const sample& s) { return s.self.threads; }, 2, true},
        {"emulators resident KB", [](const sample& s) { return s.emulators.resident_kb; }, 16 * 1024, true},
        // A silent peer's connection stays up to 30 s, with its two threads: a few are open at once.
        {"emulators descriptors", [](const sample& s) { return s.emulators.descriptors; }, 4, true},
        {"emulators threads", [](const sample& s) { return s.emulators.threads; }, 8, true},
    };
    bool ok = c.unexpected == 0;
    for (const measure& m : measures) {
        const bool b = bounded(series, m.value, m.slack, m.what, m.judged);
        if (m.judged) ok = ok && b;
    }
    std::printf("session_soak: %s\n", ok ? "bounded, every outcome as expected" : "FAILED");
    std::error_code ec;
    fs::remove_all(out, ec);
    return ok ? 0 : 1;
}
