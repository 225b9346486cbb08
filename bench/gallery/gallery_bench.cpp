// Prints CPU time per frame of each gallery page drawn headless, of the code editor holding a
// 10,000-line file while typing and scrolling, and of the file dialog listing and showing a
// folder of 10,000 files.
#include <imgui.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gallery_app.h"
#include "gallery_state.h"
#include "headless_context.h"
#include "qm_code_editor/code_editor.h"
#include "qm_file_dialog/file_dialog.h"
#include "qm_plot3d/plot3d.h"
#include "qm_os/environment.h"

namespace {

// CPU time of the whole process, not wall time: waiting for the disk doesn't count, work on other
// threads does.
double cpu_ms() { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

// Owns both contexts. The plot context is created after the ImGui context and destroyed before it.
struct headless_ui {
    headless_ui() {
        qm_imgui_headless_context(ImVec2(1600, 1000));
        qm_plot3d::create_context();
    }
    ~headless_ui() {
        qm_plot3d::destroy_context();
        ImGui::DestroyContext();
    }
    // Mean CPU milliseconds of one frame (new frame, body, render) over `frames` after a warm-up.
    double frame_ms(int frames, const std::function<void(int)>& body) {
        // Five untimed frames let windows and caches settle first. They run body for real with i
        // from 0 to 4, and the timed loop starts at 0 again, so a body that changes state is
        // called frames + 5 times.
        for (int i = 0; i < 5; ++i) frame(body, i);
        const double t0 = cpu_ms();
        for (int i = 0; i < frames; ++i) frame(body, i);
        return (cpu_ms() - t0) / frames;
    }
    void frame(const std::function<void(int)>& body, int i) {
        ImGui::NewFrame();
        body(i);
        ImGui::Render();
    }
};

// Cycles through five line shapes (include, string with escapes, block comment, float expression,
// struct), so that the editor doesn't get uniform text. Each pass adds exactly one newline, so the
// argument is the number of lines written.
std::string large_source(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        switch (i % 5) {
        case 0: s += "#include <cstdint>  // header " + std::to_string(i) + "\n"; break;
        case 1:
            s += "static const char* name_" + std::to_string(i) + " = \"text with \\\"escapes\\\"\";\n";
            break;
        case 2:
            s +=
                "/* block comment " + std::to_string(i) + " */ int value_" + std::to_string(i) + " = 0x1F;\n";
            break;
        case 3: s += "    float ratio = 1.5e-3f * static_cast<float>(counter); // line\n"; break;
        default: s += "struct sample_" + std::to_string(i) + " { std::uint64_t id = 'x'; };\n"; break;
        }
    }
    return s;
}

}  // namespace

int main() {
    headless_ui ui;
    // Cleared before the gallery is built, so that a value left in the environment can't reach it;
    // the loop below chooses the page.
    qm_os::unset_environment("QMDEV_GUI_EXT_DEMO_PAGE");

    std::printf("gallery page frames (headless, CPU ms per frame, 300 frames each):\n");
    qm_gui_ext_demo gallery("ext-demo", "ext-demo", nullptr, 1.0f, 1600, 1000, qm_gui_lang_en);
    for (int page = 0; page < qm_gui_ext_page_count; ++page) {
        qm_gui_ext_state().gallery_page = page;
        const double ms = ui.frame_ms(300, [&](int) {
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            gallery.draw(0);
        });
        std::printf("  %-12s %7.3f ms  (%d vertices)\n", qm_gui_ext_pages[page].label, ms,
                    ImGui::GetDrawData()->TotalVtxCount);
    }

    std::printf("code editor, 10,000 lines (CPU ms per frame, 300 frames):\n");
    qm_code_editor::editor editor;
    editor.set_text(large_source(10000));
    const auto draw_editor = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 800));
        ImGui::Begin("editor");
        editor.render("##big", ImVec2(0, 0), true);
        ImGui::End();
    };
    // The line is printed in two calls because the order in which arguments are evaluated isn't
    // fixed: the vertex count has to be read after the frames have been drawn.
    std::printf("  idle            %7.3f ms", ui.frame_ms(300, [&](int) { draw_editor(); }));
    std::printf("  (%d vertices)\n", ImGui::GetDrawData()->TotalVtxCount);
    editor.set_cursor({5000, 10});
    std::printf("  typing mid-file %7.3f ms\n", ui.frame_ms(300, [&](int i) {
        // A newline on each 40th timed frame, at i = 39, 79 and so on to 279: 7 newlines and 293
        // letters, besides the 5 letters of the warm-up.
        editor.insert(i % 40 == 39 ? "\n" : "a");
        draw_editor();
    }));
    std::printf("  paging down     %7.3f ms\n", ui.frame_ms(300, [&](int) {
        editor.move_down(30, false);
        draw_editor();
    }));

    std::printf("file dialog, folder of 10,000 files:\n");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm_gallery_bench_files";
    // The folder name is fixed, so files left by an interrupted run are cleared first; they could
    // add to the count checked below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(dir / ("file_" + std::to_string(i) + (i % 3 ? ".cpp" : ".md"))) << i;
    for (int i = 0; i < 50; ++i) std::filesystem::create_directory(dir / ("folder_" + std::to_string(i)));
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const double t0 = cpu_ms();
        const auto listed = qm_file_dialog::list_folder(dir, ".*");
        // Taking the lowest of five runs leaves out the cost of cold caches and passing
        // disturbance.
        best = std::min(best, cpu_ms() - t0);
        // 10,000 files and 50 folders. A different count is reported but doesn't stop the run.
        if (listed.entries.size() != 10050)
            std::printf("  listing returned %zu entries\n", listed.entries.size());
    }
    std::printf("  listing (best of 5)          %7.3f ms\n", best);
    qm_file_dialog::dialog& dialog = qm_file_dialog::dialog::instance();
    qm_file_dialog::config cfg;
    cfg.path = dir.string();
    cfg.flags = qm_file_dialog::flag_modal;
    double open_ms = 0;
    {
        // Timed as one single frame, since frame_ms would hide the cost of opening in its warm-up.
        const double t0 = cpu_ms();
        dialog.open("bench", "Open", ".*,.cpp,.md", cfg);
        ui.frame([&](int) { dialog.display("bench", ImVec2(720, 420)); }, 0);
        open_ms = cpu_ms() - t0;
    }
    std::printf("  open and first frame         %7.3f ms\n", open_ms);
    std::printf("  frame while shown            %7.3f ms\n",
                ui.frame_ms(300, [&](int) { dialog.display("bench", ImVec2(720, 420)); }));
    dialog.close();
    std::filesystem::remove_all(dir);
    return 0;
}
