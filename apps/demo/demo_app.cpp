/*
 * Draws the demo window and manages the resources it needs. The factory given to the registry
 * builds a module, on_start loads its picture and icons, draw submits one frame, and on_close
 * gives the textures back. The typed name, click count and slider position belong to one window,
 * while the plot and graph data come from process-wide objects passed to their own draw functions.
 * The slider is submitted before the plot, so a move changes the curve in the same frame.
 */
#include "demo_app.h"

#include <imgui.h>

#include <memory>

#include "demo_graph.h"
#include "demo_images.h"
#include "demo_plot.h"
#include "gui_host/host.h"
#include "qm_gui/text.h"
#include "qm_gui/text_demo.h"

namespace {

std::shared_ptr<qm_gui_img_loader> icon_loader(const qm_gui_images::embedded_image& image) {
    auto loader = std::make_shared<qm_gui_img_loader>();
    loader->load_from_memory(image.bytes, image.size);
    return loader;
}

}  // namespace

qm_gui_demo::qm_gui_demo(std::string name, std::string title, void* user_data, float scale, uint32_t width,
                         uint32_t height, qm_gui_language language)
    : qmdev_gui_host_lib_module(std::move(name), std::move(title), user_data, scale, width, height,
                                language) {}

void qm_gui_demo::on_start() {
    picture.load_from_memory(qm_gui_demo_images::picture.bytes, qm_gui_demo_images::picture.size);
    rebuild_label();
    name_input[0] = '\0';
    icons.normal = icon_loader(qm_gui_demo_images::icon_normal);
    icons.hovered = icon_loader(qm_gui_demo_images::icon_hovered);
    icons.active = icon_loader(qm_gui_demo_images::icon_active);
}

// Textures go first, while the loaders can still be reached; resetting the struct then drops this
// module's references. The loop takes addresses so that no shared_ptr is copied, and the null test
// matters because on_start leaves the disabled icon unset.
void qm_gui_demo::on_close() {
    picture.release_texture();
    for (auto* icon : {&icons.normal, &icons.hovered, &icons.active, &icons.disabled})
        if (*icon) (*icon)->release_texture();
    icons = qm_gui_button_icons{};
}

// Needed because label is cached text; the heading in draw is looked up again on each call.
void qm_gui_demo::on_language_changed() { rebuild_label(); }

void qm_gui_demo::rebuild_label() {
    label = title + " - " + qm_gui_tr(qm_gui_text_demo_monitoring, language);
}

void qm_gui_demo::draw(int window_flags) {
    // A cleared flag is acted on at the start of the next draw, before any ImGui call, so the
    // return leaves no Begin without its End.
    if (!window_open) {
        qmdev_gui_host::instance().request_module_close(this);
        return;
    }
    // Beside the launcher the window opens at a size that shows its first rows; a direct
    // launch has its placement set by the host already.
    if (window_flags == 0) ImGui::SetNextWindowSize(ImVec2(820.0f, 760.0f), ImGuiCond_FirstUseEver);
    // Scrolling is switched off here and left to the child window below, which keeps the custom
    // title bar in place. That bar receives the same flag, since NoTitleBar removes ImGui's own
    // close button.
    ImGui::Begin(title.c_str(), &window_open,
                 window_flags | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoScrollWithMouse);
    qm_gui_title_bar(title.c_str(), &window_open);
    ImGui::BeginChild("ScrollableArea");

    ImGui::TextUnformatted(qm_gui_tr(qm_gui_text_demo_monitoring, language));
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("Name:").x);
    ImGui::LabelText("##name_label", "Name:");
    ImGui::SameLine();
    ImGui::InputText("##name", name_input, sizeof name_input);

    for (const char* line : {"你好，世界！", "你好，這樣的世界！", "안녕하세요, 세계!!", "こんにちは、世界！",
                             "Xin chào, thế giới!", "Grüß Gott, Welt!", "Привет, мир!",
                             "\xef\x8a\xb9 \xef\x9e\x96 \xef\x8a\x87"})
        ImGui::TextUnformatted(line);

    ImGui::SliderFloat("float", &slider_value, 0.0f, 1.0f);

    qm_gui_main_button("Main Button", ImVec2(0, 0), &icons);
    ImGui::SameLine();
    ImGui::TextUnformatted("Example of main Button");
    qm_gui_blue_button("Button Blue", ImVec2(0, 0), &icons);
    ImGui::SameLine();
    ImGui::TextUnformatted("Example of Blue Button");
    qm_gui_red_button("Button Red", ImVec2(0, 0), &icons);
    ImGui::SameLine();
    ImGui::TextUnformatted("Example of red Button");
    qm_gui_blue_table_button("Button Blue 2", ImVec2(0, 0), &icons);
    ImGui::SameLine();
    ImGui::TextUnformatted("Example of Blue Button In Tables");
    qm_gui_red_table_button("Button Red 2", ImVec2(0, 0), &icons);
    ImGui::SameLine();
    ImGui::TextUnformatted("Example of red Button In Tables");

    if (ImGui::Button("Button")) ++click_count;
    ImGui::SameLine();
    ImGui::Text("counter = %d", click_count);

    const float fps = ImGui::GetIO().Framerate;
    // The guard avoids dividing by zero while no rate is known; 60 FPS gives 1000 / 60 = 16.667
    // ms.
    ImGui::Text("Application average %.3f ms/frame (%.1f FPS)", fps > 0.0f ? 1000.0f / fps : 0.0f, fps);

    ImGui::Separator();
    qm_gui_demo_plot::draw(qm_gui_demo_plot::shared_data(), slider_value);

    ImGui::Separator();
    if (qm_gui_collapsing_header("ImNodes###qm_gui_demo_imnodes_header", ImGuiTreeNodeFlags_DefaultOpen)) {
        qm_gui_collapsing_area("CollapsingArea##qm_gui_demo_imnodes_header");
        qm_gui_demo_graph::draw(qm_gui_demo_graph::shared_graph());
        ImGui::Dummy(ImVec2(12, 12));
        // EndChild and PopID balance what was opened for the expanded section, so they must stay
        // inside this branch.
        ImGui::EndChild();
        ImGui::PopID();
    }

    picture.draw_image(0, 0);

    // ImGui wants EndChild and End whatever BeginChild and Begin returned, hence no condition on
    // either.
    ImGui::EndChild();
    ImGui::End();
}

void qm_demo_register_app() {
    gui_app_register(gui_app_define{"", "demo", &qm_gui_text_demo_app_title, false, nullptr, 0},
                     [](std::string name, std::string title, void* user_data, float scale, uint32_t width,
                        uint32_t height, qm_gui_language language) -> gui_app_module_ptr {
                         return std::make_shared<qm_gui_demo>(std::move(name), std::move(title), user_data,
                                                              scale, width, height, language);
                     });
}
