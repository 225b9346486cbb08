// Frame loop cost: runs the idle launcher window for a while at 15, 30 and 60 frames per second,
// rendering every frame and in the event-driven idle mode, and prints the achieved rate against
// the target and the CPU time as a share of one core, with the X server's beside it.
// Usage: frame_loop_bench [seconds per run, default 10] [platforms, default "headless sdl"]
// The sdl runs need a display (scripts/with-display) and are skipped without one.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_host/host.h"
#include "proc_stat.h"
#include "qmdev_gui.h"
#include "qm_os/resources.h"
#include "qm_os/environment.h"

namespace {

double cpu_seconds() { return qm_os::process_cpu_seconds(); }

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct figures {
    double achieved_fps = 0;
    double cpu_share = 0;
    double x_share = -1;  // the X server's, when it can be read
};

figures run_once(const std::string& platform, int fps, bool idle, double seconds) {
    qm_os::set_environment("QMDEV_GUI_PLATFORM", platform);
    qm_os::set_environment("QMDEV_GUI_IDLE", idle ? "on" : "off");
    static std::string prog = "frame_loop_bench";
    static std::string fps_arg;
    fps_arg = "--qmdev-gui-fps=" + std::to_string(fps);
    static char* argv[3];
    argv[0] = prog.data();
    argv[1] = fps_arg.data();
    argv[2] = nullptr;
    qmdev_gui_set_init_info(2, argv, nullptr);
    auto& st = qmdev_gui_host::instance().state();
    figures f;
    if (qmdev_gui_app_run("", nullptr) != 0) return f;

    // Splash, fonts and the first frames disturb the pacing controller, which settles slowly.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const int xpid = platform == "sdl" ? bench_proc::x_server_pid() : 0;
    const int frames0 = st.rendered_frame_count.load();
    const double x0 = xpid ? bench_proc::proc_cpu_seconds(xpid) : -1;
    const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const int frames1 = st.rendered_frame_count.load();
    const double x1 = xpid ? bench_proc::proc_cpu_seconds(xpid) : -1;
    const double cpu1 = cpu_seconds(), wall1 = wall_seconds();
    qmdev_gui_terminate();

    const double wall = wall1 - wall0;
    f.achieved_fps = (frames1 - frames0) / wall;
    f.cpu_share = (cpu1 - cpu0) / wall;
    if (x0 >= 0 && x1 >= 0) f.x_share = (x1 - x0) / wall;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::vector<std::string> platforms;
    {
        std::istringstream in(argc > 2 ? argv[2] : "headless sdl");
        for (std::string p; in >> p;) platforms.push_back(p);
    }
    std::printf("frame loop, idle launcher window, %.1f s per run\n", seconds);
    std::printf("%-9s %-7s %6s %9s %7s %10s %10s\n", "platform", "frames", "target", "achieved", "ratio",
                "cpu/core", "X server");
    for (const auto& p : platforms) {
        const char* display = std::getenv("DISPLAY");
        if (p == "sdl" && (!display || !*display)) {
            std::printf("%-9s (skipped: no DISPLAY)\n", p.c_str());
            continue;
        }
        for (int fps : {15, 30, 60}) {
            for (bool idle : {false, true}) {
                const figures f = run_once(p, fps, idle, seconds);
                char x[16] = "-";
                if (f.x_share >= 0) std::snprintf(x, sizeof x, "%.2f%%", 100.0 * f.x_share);
                std::printf("%-9s %-7s %6d %9.2f %7.4f %9.2f%% %10s\n", p.c_str(), idle ? "idle" : "always",
                            fps, f.achieved_fps, f.achieved_fps / fps, 100.0 * f.cpu_share, x);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
