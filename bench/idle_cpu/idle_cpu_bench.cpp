// CPU of an idle GUI: starts Mivor as the launcher and with the logger workbench alone, on the
// headless window layer and on the real one (under scripts/with-display), lets each settle,
// then samples /proc for the process and, with a display, the X server; once with the idle
// mode and once with it off, side by side. Then the same for the workbench while it exports a
// long file from the logger emulator (this program runs it in a child of its own): beside the
// process, whose figure holds the export's own threads, the GUI thread and its frame rate.
//
// usage: idle_cpu_bench [seconds per run, default 30] [platforms, default "headless sdl"]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proc_stat.h"
#include "gui_host/host.h"
#include "logger_module.h"
#include "qm_os/environment.h"
#include "qm_os/paths.h"
#include "qm_os/process.h"
#include "qm_ui_driver/ui_driver.h"
#include "qmdev_gui.h"
#include "ui_workbench.h"

using bench_proc::proc_cpu_seconds;
using bench_proc::thread_cpu_seconds;
using bench_proc::x_server_pid;
namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const gui_thread_name = "bench-gui";
const char* const serve_export_arg = "--serve-export";

struct sample {
    double process = -1;  // share of one core
    double x_server = -1;
    double gui_thread = -1;  // exporting runs only
    double frame_rate = -1;
};

std::string read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

bool wait_for_file(const fs::path& p, std::chrono::seconds limit) {
    for (auto end = clock_type::now() + limit; clock_type::now() < end; std::this_thread::sleep_for(20ms))
        if (!read_line(p).empty()) return true;
    return false;
}

// The child of an exporting run: the workbench in this process, started as the launcher starts
// it, exports one long emulator file. Once the export runs, `dir`/exporting appears; `dir`/frames
// then holds the rendered frame count, rewritten every 100 ms until `dir`/stop appears.
int serve_export(const fs::path& dir, double seconds) {
    const fs::path port_file = dir / "port";
    fs::remove(port_file);
    // A replay paced to outlast the sampling by far.
    const uint32_t rate = 50000;
    const uint32_t frames = static_cast<uint32_t>(rate * (seconds + 60));
    qm_os::child_process emu;
    if (!emu.start({(qm_os::executable_dir() / "qmdev-logger-emu").string(), "--port", "0", "--port-file",
                    port_file.string(), "--quiet", "--gps-interval-ms", "0", "--files", "1", "--frames",
                    std::to_string(frames), "--rate", std::to_string(rate), "--can-channels", "1",
                    "--lin-channels", "1"}) ||
        !wait_for_file(port_file, 10s))
        return 1;
    qm_os::set_environment("QMDEV_BASE_DEVICES", "127.0.0.1:" + read_line(port_file));

    qm_ui_driver::ui_driver driver;
    static char prog[] = "Mivor";
    static char app[] = "qm_gui_logger";
    static char* argv[] = {prog, app, nullptr};
    if (qmdev_gui_set_init_info(2, argv, nullptr) != 0 || qmdev_gui_app_run("", nullptr) != 0) return 1;
    std::shared_ptr<qm_gui_logger> module;
    for (auto end = clock_type::now() + 20s; !module && clock_type::now() < end; driver.wait_frames(1)) {
        for (const auto& m : qmdev_gui_host::instance().running_modules())
            if (auto l = std::dynamic_pointer_cast<qm_gui_logger>(m); l && l->workbench) module = l;
    }
    if (!module) return 1;
    qm_logger::ui_workbench& wb = *module->workbench;
    // Everything the workbench holds is the GUI thread's: set up between two of its frames.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    bool opened = false;
    driver.run_between_frames([&] {
        qm_os::set_thread_name(gui_thread_name);
        create_config c = qm_logger::make_create_config("lo");
        qmdev_api_create(&c, &wb.api->handle, 0);
        wb.api->scan();
        wb.api->select_device(0);
        opened = wb.open_session() == 0;
        if (opened) wb.logger->begin_file_request(0);
    });
    if (!opened) return 1;
    bool exporting = false;
    for (auto end = clock_type::now() + 20s; !exporting && clock_type::now() < end; driver.wait_frames(1)) {
        driver.run_between_frames([&] {
            qm_logger::ui_logger& lg = *wb.logger;
            if ((exporting = lg.export_busy())) return;
            lg.poll_runtime_status();  // an export starts only on a device known to be idle
            {
                std::lock_guard<std::mutex> lk(lg.logger_lock);
                if (lg.file_request_kind != 0 || lg.file_list.empty() || !lg.runtime_status_valid) return;
                for (auto& e : lg.file_list) e.selected = 1;
            }
            lg.export_format = qm_logger::export_format_asc;
            lg.export_dir = out.wstring();
            lg.start_selected_export();
            exporting = lg.export_busy();
        });
    }
    if (!exporting) return 1;
    std::ofstream(dir / "exporting") << "1\n";
    auto& state = qmdev_gui_host::instance().state();
    while (!fs::exists(dir / "stop")) {
        std::ofstream(dir / "frames.tmp") << state.rendered_frame_count.load() << "\n";
        fs::rename(dir / "frames.tmp", dir / "frames");
        std::this_thread::sleep_for(100ms);
    }
    emu.terminate();
    emu.wait();
    qmdev_gui_terminate();
    return 0;
}

sample run(const std::string& platform, bool workbench, bool idle, bool exporting, double seconds) {
    const fs::path dir = fs::temp_directory_path() / "idle_cpu_bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    qm_os::spawn_options o;
    o.working_dir = dir;
    o.stdout_file = dir / "stdout.txt";
    o.stderr_file = dir / "stderr.txt";
    o.env = {{"QMDEV_GUI_PLATFORM", platform}, {"QMDEV_GUI_IDLE", idle ? "on" : "off"}};
    std::vector<std::string> argv = {(qm_os::executable_dir() / "Mivor").string()};
    if (exporting) {
        argv = {qm_os::executable_path().string(), serve_export_arg, std::to_string(seconds)};
    } else if (workbench) {
        argv.push_back("qm_gui_logger");
    }
    qm_os::child_process child;
    sample s;
    if (!child.start(argv, o)) return s;
    // Window, fonts, splash and the first frames are start-up, not idle.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    if (exporting && !wait_for_file(dir / "exporting", 60s)) {
        std::ofstream(dir / "stop") << "1\n";
        if (!child.wait_for(20s)) child.terminate();
        child.wait();
        return s;
    }
    const int xpid = platform == "sdl" ? x_server_pid() : 0;
    const double p0 = proc_cpu_seconds(child.id());
    const double g0 = exporting ? thread_cpu_seconds(child.id(), gui_thread_name) : -1;
    const double f0 = exporting ? std::atof(read_line(dir / "frames").c_str()) : 0;
    const double x0 = xpid ? proc_cpu_seconds(xpid) : -1;
    const auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double p1 = proc_cpu_seconds(child.id());
    const double g1 = exporting ? thread_cpu_seconds(child.id(), gui_thread_name) : -1;
    const double f1 = exporting ? std::atof(read_line(dir / "frames").c_str()) : 0;
    const double x1 = xpid ? proc_cpu_seconds(xpid) : -1;
    const double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    if (p0 >= 0 && p1 >= 0 && !child.poll()) s.process = (p1 - p0) / wall;
    if (x0 >= 0 && x1 >= 0) s.x_server = (x1 - x0) / wall;
    if (g0 >= 0 && g1 >= 0) s.gui_thread = (g1 - g0) / wall;
    if (exporting && f1 > f0) s.frame_rate = (f1 - f0) / wall;
    std::ofstream(dir / "stop") << "1\n";
    if (!child.wait_for(20s)) child.terminate();
    child.wait();
    return s;
}

std::string percent(double share) {
    if (share < 0) return "      -";
    char b[32];
    std::snprintf(b, sizeof b, "%6.2f%%", 100.0 * share);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], serve_export_arg) == 0)
        return serve_export(fs::temp_directory_path() / "idle_cpu_bench", std::atof(argv[2]));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    std::vector<std::string> platforms;
    {
        std::istringstream in(argc > 2 ? argv[2] : "headless sdl");
        for (std::string p; in >> p;) platforms.push_back(p);
    }
    std::printf("idle GUI, %.0f s per run, share of one core (clock ticks of /proc, 10 ms)\n", seconds);
    std::printf("%-9s %-10s %-6s %9s %9s %11s %9s\n", "platform", "window", "idle", "process", "X server",
                "GUI thread", "frames/s");
    for (const auto& p : platforms) {
        const char* display = std::getenv("DISPLAY");
        if (p == "sdl" && (!display || !*display)) {
            std::printf("%-9s (skipped: no DISPLAY)\n", p.c_str());
            continue;
        }
        // Last the workbench exporting: the process figure holds the export's own threads.
        for (int window : {0, 1, 2}) {
            for (bool idle : {true, false}) {
                const sample s = run(p, window > 0, idle, window == 2, seconds);
                char rate[32] = "        -";
                if (s.frame_rate >= 0) std::snprintf(rate, sizeof rate, "%9.1f", s.frame_rate);
                std::printf("%-9s %-10s %-6s %9s %9s %11s %9s\n", p.c_str(),
                            window == 0   ? "launcher"
                            : window == 1 ? "workbench"
                                          : "exporting",
                            idle ? "on" : "off", percent(s.process).c_str(), percent(s.x_server).c_str(),
                            percent(s.gui_thread).c_str(), rate);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
