// The baseline of the start-up benchmark: a bare SDL2 + OpenGL + Dear ImGui program (our sdl
// window layer and nothing else) that renders one frame with a line of text, reads it back
// into the file it is given, as the automation's first picture does, and exits.
//
// usage: bare_first_frame OUTPUT_FILE
#include <imgui.h>

#include <cstdio>
#include <fstream>

#include "qm_window/window_layer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_first_frame OUTPUT_FILE\n");
        return 2;
    }
    auto layer = qm_window::make_window_layer("sdl");
    qm_window::window_config cfg;
    cfg.title = "bare_first_frame";
    cfg.client_width = 1280;
    cfg.client_height = 800;
    if (!layer->create(cfg)) return 1;
    ImGui::CreateContext();
    if (!layer->init_imgui_backends()) return 1;
    layer->pump_events();
    layer->begin_frame();
    ImGui::NewFrame();
    ImGui::Begin("bare");
    ImGui::TextUnformatted("first frame");
    ImGui::End();
    ImGui::Render();
    layer->render_draw_data(ImGui::GetDrawData(), ImVec4(1, 1, 1, 1));
    qm_window::pixel_image img;
    layer->read_back(img, 3);
    std::ofstream(argv[1], std::ios::binary)
        .write(reinterpret_cast<const char*>(img.pixels.data()),
               static_cast<std::streamsize>(img.pixels.size()));
    layer->present(0);
    layer->shutdown_imgui_backends();
    ImGui::DestroyContext();
    layer->destroy();
    return 0;
}
