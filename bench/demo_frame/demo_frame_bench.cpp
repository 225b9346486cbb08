// CPU time per frame, headless, in a 1280 x 1800 client area: the launcher root window alone,
// and the demo app launched by name, tall enough to show its plot and its whole graph; then the plot kit
// alone with a 1,000- and a 100,000-point line in a 1,200-pixel-wide plot. Usage: demo_frame_bench [seconds
// per host run, default 5]
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <imgui.h>

#include "gui_host/host.h"
#include "headless_context.h"
#include "qm_plot/plot.h"
#include "qmdev_gui.h"
#include "qm_os/environment.h"

namespace {

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Process CPU per rendered frame of a headless GUI at 60 frames per second, in ms.
double host_cpu_per_frame(bool demo, double seconds) {
    qm_os::set_environment("QMDEV_GUI_PLATFORM", "headless");
    static char prog[] = "demo_frame_bench";
    static char fps[] = "--qmdev-gui-fps=60";
    static char size[] = "--qmdev-gui-agent-window-size=1280x1800";
    // The size comes with automation mode, which would end the run after a few frames.
    static char frames[] = "--qmdev-gui-agent-exit-after-frames=1000000";
    static char shot[] = "--qmdev-gui-agent-screenshot-frame=999999";
    static char app[] = "demo";
    static char* argv[] = {prog, fps, size, frames, shot, app, nullptr};
    qmdev_gui_set_init_info(demo ? 6 : 5, argv, nullptr);
    auto& st = qmdev_gui_host::instance().state();
    if (qmdev_gui_app_run("", nullptr) != 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int f0 = st.rendered_frame_count.load();
    const double c0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const int f1 = st.rendered_frame_count.load();
    const double c1 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    qmdev_gui_terminate();
    return f1 > f0 ? (c1 - c0) * 1000.0 / (f1 - f0) : -1;
}

struct plot_figures {
    double plot_ms;   // begin_plot .. end_plot
    double frame_ms;  // the whole UI frame
};

plot_figures plot_cpu_per_frame(int points, int frames) {
    ImGuiContext* ctx = qm_imgui_headless_context(ImVec2(1280, 800));
    qm_plot::context* plot = qm_plot::create_context();
    qm_plot::set_current_context(plot);
    std::vector<float> xs(static_cast<size_t>(points)), ys(xs.size());
    for (int i = 0; i < points; ++i) {
        xs[i] = static_cast<float>(i) * 10.0f / static_cast<float>(points);
        ys[i] = std::sin(xs[i] * 7.0f) + 0.3f * std::sin(xs[i] * 313.0f);
    }
    double plot_total = 0, frame_total = 0;
    for (int f = 0; f < frames + 10; ++f) {
        const double a = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1240, 700));
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoTitleBar);
        const double b = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        if (qm_plot::begin_plot("dense", ImVec2(1200, 600))) {
            qm_plot::setup_axes("t", "v");
            qm_plot::plot_line("v", xs.data(), ys.data(), points);
            qm_plot::end_plot();
        }
        const double c = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        ImGui::End();
        ImGui::Render();
        const double d = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        if (f >= 10) {
            plot_total += c - b;
            frame_total += d - a;
        }
    }
    qm_plot::destroy_context(plot);
    ImGui::DestroyContext(ctx);
    return {plot_total * 1000.0 / frames, frame_total * 1000.0 / frames};
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const double root = host_cpu_per_frame(false, seconds);
    const double demo = host_cpu_per_frame(true, seconds);
    std::printf("headless frame, CPU ms per frame (60 fps target, %.1f s each)\n", seconds);
    std::printf("  launcher root window alone      %8.3f\n", root);
    std::printf("  demo window                     %8.3f   (ratio to the root window %.2f)\n", demo,
                root > 0 ? demo / root : 0.0);
    std::printf("plot kit, CPU ms per frame, 1200 x 600 px plot\n");
    for (int points : {1000, 100000}) {
        const plot_figures f = plot_cpu_per_frame(points, 300);
        std::printf("  %7d points: plot %7.3f   whole frame %7.3f\n", points, f.plot_ms, f.frame_ms);
    }
    return 0;
}
