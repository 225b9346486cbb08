// CPU of an idle GUI: starts Mivor as the launcher and with the logger workbench alone, on the
// headless window layer and on the real one (under scripts/with-display), lets each settle,
// then samples /proc for the process and, with a display, the X server; once with the idle
// mode and once with it off, side by side.
//
// usage: idle_cpu_bench [seconds per run, default 30] [platforms, default "headless sdl"]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proc_stat.h"
#include "qm_os/paths.h"
#include "qm_os/process.h"

using bench_proc::proc_cpu_seconds;
using bench_proc::x_server_pid;

namespace {

using clock_type = std::chrono::steady_clock;

struct sample {
    double process = -1;  // share of one core
    double x_server = -1;
};

sample run(const std::string& platform, bool workbench, bool idle, double seconds) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "idle_cpu_bench";
    std::filesystem::create_directories(dir);
    qm_os::spawn_options o;
    o.working_dir = dir;
    o.stdout_file = dir / "stdout.txt";
    o.stderr_file = dir / "stderr.txt";
    o.env = {{"QMDEV_GUI_PLATFORM", platform}, {"QMDEV_GUI_IDLE", idle ? "on" : "off"}};
    std::vector<std::string> argv = {(qm_os::executable_dir() / "Mivor").string()};
    if (workbench) argv.push_back("qm_gui_logger");
    qm_os::child_process child;
    sample s;
    if (!child.start(argv, o)) return s;
    // Window, fonts, splash and the first frames are start-up, not idle.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const int xpid = platform == "sdl" ? x_server_pid() : 0;
    const double p0 = proc_cpu_seconds(child.id());
    const double x0 = xpid ? proc_cpu_seconds(xpid) : -1;
    const auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double p1 = proc_cpu_seconds(child.id());
    const double x1 = xpid ? proc_cpu_seconds(xpid) : -1;
    const double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    if (p0 >= 0 && p1 >= 0 && !child.poll()) s.process = (p1 - p0) / wall;
    if (x0 >= 0 && x1 >= 0) s.x_server = (x1 - x0) / wall;
    child.terminate();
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
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    std::vector<std::string> platforms;
    {
        std::istringstream in(argc > 2 ? argv[2] : "headless sdl");
        for (std::string p; in >> p;) platforms.push_back(p);
    }
    std::printf("idle GUI, %.0f s per run, share of one core (clock ticks of /proc, 10 ms)\n", seconds);
    std::printf("%-9s %-10s %-6s %9s %9s\n", "platform", "window", "idle", "process", "X server");
    for (const auto& p : platforms) {
        const char* display = std::getenv("DISPLAY");
        if (p == "sdl" && (!display || !*display)) {
            std::printf("%-9s (skipped: no DISPLAY)\n", p.c_str());
            continue;
        }
        for (bool workbench : {false, true}) {
            for (bool idle : {true, false}) {
                const sample s = run(p, workbench, idle, seconds);
                std::printf("%-9s %-10s %-6s %9s %9s\n", p.c_str(), workbench ? "workbench" : "launcher",
                            idle ? "on" : "off", percent(s.process).c_str(), percent(s.x_server).c_str());
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
